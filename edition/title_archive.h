#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "edition/title_content.h"

// Writes one title's archive with libzip: members in the given order, files deflated, one
// directory entry per folder, names with forward slashes and flagged as UTF-8 where they are
// not plain ASCII, every member dated to the edition's release. The program member is read
// from programFile; data files are produced while they are compressed. False with a message
// in *error when the archive cannot be written.
bool writeTitleArchive(const std::vector<TitleMember>& members,
                       const std::filesystem::path& programFile,
                       const std::filesystem::path& archivePath, std::string* error);
