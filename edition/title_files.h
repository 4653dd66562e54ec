#pragma once

#include <string>
#include <vector>

class AppBase;
class BrandApp;
struct SettingTemplate;

// What a title's program finds in its install folder, as the catalogue describes it.

// The data files the title's program reads: the file names its settings templates put after
// "%dir%\", in template order. A name ending in ".exe" is a program, not data.
std::vector<std::string> titleDataFiles(const AppBase& title);

// The data file a settings template names ("%dir%\" and a name not ending in ".exe"); else
// empty.
std::string dataFileNamedBy(const SettingTemplate& setting);

// The title of the catalogue whose program file is fileName (compared without regard to ASCII
// case, as Windows compares file names); null when no title's program has that name.
const BrandApp* titleByProgramName(const std::string& fileName);

// The title's program file name (UTF-8); empty for a title whose program the catalogue does
// not name by file (brand 1 keeps a folder name in auxName).
std::string titleProgramName(const BrandApp& title);
