/*
 * Writes a planned list of members into a zip file through libzip. Adding a member mostly just
 * registers a source; zip_close then pulls the bytes, compresses them and writes the file. Planned
 * data files come from a callback source that generates them on demand, so they are never held
 * whole in memory or on disk. A failure after opening stores a message, discards the archive and
 * returns false.
 */
#include "edition/title_archive.h"

#include <zip.h>

#include <memory>

namespace {

// Every member carries this date (2010-04-01 12:00), so equal content gives equal archives.
constexpr zip_uint16_t kDosDate = (2010 - 1980) << 9 | 4 << 5 | 1;
// The hour starts at bit 11, so 12:00 is 24576, with minutes and seconds zero. The date packs
// years since 1980, month and day likewise: 30, 4 and 1 give 15489.
constexpr zip_uint16_t kDosTime = 12 << 11;

// A libzip source that produces a planned data file as libzip reads it.
struct GeneratedSource {
  explicit GeneratedSource(const DataFilePlan& plan) : stream(plan) {}
  DataFileStream stream;
  zip_error_t error;
};

zip_int64_t generatedSourceCallback(void* state, void* data, zip_uint64_t length,
                                    zip_source_cmd_t command) {
  auto* source = static_cast<GeneratedSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // Each opening starts from the first byte, so the source gives the same content if libzip
      // opens it again.
      source->stream.rewind();
      return 0;
    case ZIP_SOURCE_READ:
      return static_cast<zip_int64_t>(source->stream.read(data, static_cast<size_t>(length)));
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      // The size is known from the plan before anything is read; libzip regards the field only if
      // its bit in valid is set.
      st->size = source->stream.size();
      st->valid |= ZIP_STAT_SIZE;
      return sizeof *st;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&source->error);
      // libzip sends this command when it lets go of the source, which ends the life of the state
      // allocated in generatedSource.
      delete source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE;
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

zip_source_t* generatedSource(zip_t* archive, const DataFilePlan& plan) {
  auto* state = new GeneratedSource(plan);
  zip_error_init(&state->error);
  zip_source_t* source = zip_source_function(archive, generatedSourceCallback, state);
  // Without a source no free command will come, so the state has to be deleted here.
  if (!source) {
    zip_error_fini(&state->error);
    delete state;
  }
  return source;
}

std::string archiveError(zip_t* archive, const std::string& what) {
  // The message belongs to the archive, so this has to run before zip_discard.
  return what + ": " + zip_strerror(archive);
}

}  // namespace

bool writeTitleArchive(const std::vector<TitleMember>& members,
                       const std::filesystem::path& programFile,
                       const std::filesystem::path& archivePath, std::string* error) {
  int code = 0;
  zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    *error = archivePath.string() + ": " + zip_error_strerror(&e);
    zip_error_fini(&e);
    return false;
  }
  for (const TitleMember& member : members) {
    zip_int64_t index;
    if (member.type == TitleMember::Type::Directory) {
      index = zip_dir_add(archive, member.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = nullptr;
      switch (member.type) {
        case TitleMember::Type::Program:
          source = zip_source_file(archive, programFile.c_str(), 0, -1);
          break;
        case TitleMember::Type::DataFile:
          source = generatedSource(archive, member.data);
          break;
        default:
          // The final 0 leaves the buffer with the caller. libzip doesn't copy it, so members must
          // stay unchanged until zip_close has returned.
          source = zip_source_buffer(archive, member.text.data(), member.text.size(), 0);
          break;
      }
      if (!source) {
        *error = archiveError(archive, archivePath.string() + ": " + member.name);
        zip_discard(archive);
        return false;
      }
      index = zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      // zip_file_add takes over the source only when it succeeds; after a failure it is still ours
      // to free.
      if (index < 0) {
        zip_source_free(source);
      } else if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                          0) < 0) {
        // Sends a compression failure to the common error path below. The source isn't freed here,
        // because the archive already owns it.
        index = -1;
      }
    }
    if (index < 0 || zip_file_set_dostime(archive, static_cast<zip_uint64_t>(index), kDosTime,
                                          kDosDate, 0) < 0) {
      *error = archiveError(archive, archivePath.string() + ": " + member.name);
      zip_discard(archive);
      return false;
    }
  }
  // Errors in reading the program file or writing the output can first appear here. After a failed
  // close the archive is still open and has to be discarded.
  if (zip_close(archive) < 0) {
    *error = archiveError(archive, archivePath.string());
    zip_discard(archive);
    return false;
  }
  return true;
}
