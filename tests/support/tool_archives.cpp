/*
 * Runs external ZIP tools through bash so that tests can read archives made by real writers. A
 * test first puts a SourceFiles map on disk with writeSourceFiles, then hands an entry of the
 * toolArchivers table to makeToolArchive. That wraps the entry's command in a script, runs it in
 * the source folder and judges the outcome by the exit status and the archive's presence. The
 * commands know their target only as $OUT, so the table holds no paths.
 */
#include "tests/support/tool_archives.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "tests/support/zip_writer.h"

namespace ziptest {

namespace fs = std::filesystem;

namespace {

// Python's zipfile writing to standard output, a pipe, which it cannot seek back in.
std::string pythonToPipe(const char* compression) {
  // The quoted 'EOF' keeps bash from expanding anything in the Python text. Sorting dirs in place
  // also sets the order in which os.walk descends, so the member order does not depend on the file
  // system.
  return std::string(
             "python3 - <<'EOF' | cat > \"$OUT\"\n"
             "import os, sys, zipfile\n"
             "with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.") +
         compression +
         ") as z:\n"
         "    for root, dirs, files in os.walk('.'):\n"
         "        dirs.sort()\n"
         "        for f in sorted(files):\n"
         "            path = os.path.join(root, f)\n"
         "            z.write(path, os.path.relpath(path, '.'))\n"
         "EOF\n";
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string singleQuoted(const std::string& text) {
  std::string out = "'";
  // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote and
  // opens them again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

SourceFiles variedFiles(bool smaller) {
  return {
      {"hello.txt", "hello\n"},
      {"empty.txt", ""},
      {"random.bin", mixedData(smaller ? 300 : 70000, 1.0, 31)},
      {"sub/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "\xE3\x81\x82\xE3\x81\x84\n"},
      {"text.txt", mixedData(smaller ? 4000 : 400000, 0.1, 32)},
  };
}

SourceFiles manyFiles(int count) {
  SourceFiles files;
  for (int i = 1; i <= count; ++i) {
    // The map orders its keys as text, so d/f10.txt comes before d/f2.txt.
    files["d/f" + std::to_string(i) + ".txt"] = "file " + std::to_string(i) + "\n";
  }
  return files;
}

const std::vector<ToolArchiver>& toolArchivers() {
  static const std::vector<ToolArchiver> archivers = {
      {"zip", "zip -q -r \"$OUT\" *\n", "", false},
      {"zip to a pipe", "zip -q -r - * | cat > \"$OUT\"\n", "", true},
      {"zip stored to a pipe", "zip -q -r -0 - * | cat > \"$OUT\"\n", "", true},
      // Without -fz- zip gives input of unknown size ZIP64 fields, which this reader refuses.
      {"zip from stdin to a pipe", "zip -q -fz- < text.txt | cat > \"$OUT\"\n", "text.txt", true},
      {"7z", "7z a -bd -bso0 -bsp0 -tzip \"$OUT\" *\n", "", false},
      {"7z stored", "7z a -bd -bso0 -bsp0 -tzip -mx0 \"$OUT\" *\n", "", false},
      {"bsdtar", "bsdtar --format zip -cf \"$OUT\" *\n", "", true},
      {"bsdtar stored", "bsdtar --format zip --options zip:compression=store -cf \"$OUT\" *\n", "",
       true},
      {"python zipfile to a pipe", pythonToPipe("ZIP_DEFLATED"), "", true},
      {"python zipfile stored to a pipe", pythonToPipe("ZIP_STORED"), "", true},
  };
  return archivers;
}

void writeSourceFiles(const fs::path& folder, const SourceFiles& files) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const auto& [name, content] : files) {
    const fs::path path = folder / fs::u8path(name);
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // a tool reads it.
    std::ofstream(path, std::ios::binary) << content;
  }
}

bool makeToolArchive(const ToolArchiver& archiver, const fs::path& sourceFolder,
                     const fs::path& archive, std::string* error) {
  // Script and log lie beside the archive, so the archive belongs outside the source folder, where
  // the commands' * would pack them too. Its path must be absolute, since the script changes
  // folder before it uses $OUT.
  const fs::path script = archive.string() + ".sh";
  const fs::path log = archive.string() + ".log";
  std::error_code ignored;
  // An archive left from an earlier run would be updated by zip and 7z, and could pass for the
  // result of a failed command.
  fs::remove(archive, ignored);
  // Without pipefail a pipe reports only the status of cat, and a failed zip before it would go
  // unnoticed.
  std::ofstream(script) << "set -eo pipefail\n"
                        << "export LC_ALL=C.UTF-8\n"
                        << "export OUT=" << singleQuoted(archive.string()) << "\n"
                        << "cd " << singleQuoted(sourceFolder.string()) << "\n"
                        << archiver.command;
  const std::string command =
      "bash " + singleQuoted(script.string()) + " >" + singleQuoted(log.string()) + " 2>&1";
  const int status = std::system(command.c_str());
  const bool ok =
      status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::is_regular_file(archive);
  // The log is read here because it is removed just below, on success and failure alike.
  if (!ok) {
    *error = archiver.name + " failed (is it installed?): " + archiver.command + readAll(log);
  }
  fs::remove(script, ignored);
  fs::remove(log, ignored);
  return ok;
}

}  // namespace ziptest
