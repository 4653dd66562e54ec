/*
 * Builds a list of small named archives in memory, from well-formed ones to ones that are damaged
 * or contradict themselves. Most are made in one call to makeArchive, with fields of a Member set
 * where a header should differ. Others are finished archives whose bytes are then changed, cut or
 * added to.
 */
#include "tests/support/zip_samples.h"

#include <string>

#include "tests/support/zip_writer.h"

namespace ziptest {

std::vector<Sample> sampleArchives() {
  const std::string text = mixedData(3000, 0.2, 7);
  // 200000 bytes fill three chunks of 65536 and leave 3392 for a fourth.
  const std::string repeats(200000, 'a');  // inflates to several 64 KiB chunks
  std::vector<Sample> out;
  out.push_back({"empty", ""});
  out.push_back({"only-end-record", makeArchive({})});
  out.push_back({"stored", makeArchive({{"a.txt", "hello", 0}})});
  out.push_back({"deflated", makeArchive({{"b.txt", text}, {"a.txt", text.substr(100)}})});
  out.push_back({"deflated-chunks", makeArchive({{"big", repeats}})});
  Member described{"d.bin", text};
  described.descriptor = true;
  Member describedStored{"s.bin", text, 0};
  describedStored.descriptor = true;
  // The plain member at the end can be found by a forward scan only if it gets past both
  // descriptors correctly.
  out.push_back({"descriptors", makeArchive({described, describedStored, {"z", "", 0}})});
  // Sizes in the local header but its CRC left at 0: the CRC is in the descriptor.
  Member sizedStored{"sized.txt", text, 0};
  sizedStored.descriptor = true;
  sizedStored.sizesInLocalHeader = true;
  out.push_back({"descriptor-after-sizes", makeArchive({sizedStored, {"z", "z", 0}})});
  {
    std::vector<Member> many;
    for (int i = 0; i < 60; ++i) {
      Member m{"d/f" + std::to_string(i) + ".txt", "file " + std::to_string(i) + "\n"};
      m.descriptor = true;
      many.push_back(m);
    }
    out.push_back({"many-descriptors", makeArchive(many)});
  }
  out.push_back({"empty-name", makeArchive({{"", "no name", 0}})});
  out.push_back({"comment", makeArchive({{"a", "x", 0}}, "a comment")});
  // These names collide or nearly do: a folder and a file in it, A and a, and a twice. The byte
  // order mark stands in its own literal because the b of bom would otherwise be read as part of
  // the hex escape.
  out.push_back({"names", makeArchive({{"dir/", "", 0},
                                       {"dir/file", "1", 0},
                                       {"A", "2", 0},
                                       {"a", "3", 0},
                                       {"\xE3\x81\x82.txt", "4", 0},
                                       {"\xEF\xBB\xBF"
                                        "bom",
                                        "5", 0},
                                       {"a", "dup", 0}})});
  // A member the forward scan cannot list, admitted from the central directory.
  {
    Member first{"first", "data1", 0};
    first.descriptor = true;
    Member hidden{"local-name", "", 0};
    hidden.descriptor = true;
    hidden.payload = "";
    hidden.centralName = "central-name";
    ZipWriter w;
    w.add(first);
    w.add(hidden);
    w.centralDirectory();
    w.endRecord();
    out.push_back({"central-fallback", w.bytes()});
  }
  Member tooLong{"bomb", repeats};
  // The header declares 1000 bytes while the data inflates to 200000.
  tooLong.uncompressedSize = 1000;
  out.push_back({"longer-than-declared", makeArchive({tooLong})});
  Member unknown{"m12", "data", 12};
  out.push_back({"unknown-method", makeArchive({unknown})});
  const std::string good = makeArchive({{"one", text}, {"two", "22", 0}});
  // Offset 14 is where the CRC field of the first local header begins.
  out.push_back({"bad-crc", corrupt(good, 14, 0x01)});
  // Offset 40 lies past the 30 fixed header bytes and the 3 of the name "one".
  out.push_back({"damaged-deflate", corrupt(good, 40, 0x55)});
  // The end record stands last, so cutting the archive in half loses it.
  out.push_back({"cut", good.substr(0, good.size() / 2)});
  out.push_back({"trailing-junk", good + "junk"});
  out.push_back({"prefix", "MZ\x90\x00" + good});
  // The signature's 4 bytes and 52 zeros make 56, the size of a ZIP64 end record without
  // extensible data.
  out.push_back({"zip64-end", good + le32(0x06064b50) + std::string(52, '\0')});
  return out;
}

}  // namespace ziptest
