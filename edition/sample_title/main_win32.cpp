// The sample title: one program that stands in for every title's game. Installed under a
// title's program file name, it finds its title in the catalogue by that name and shows the
// title's settings and the state of its data files. Escape or the close box end it (code 0).

#include <clocale>
#include <string>

#include "core/title_record.h"
#include "edition/sample_title/resource.h"
#include "edition/sample_title/texts.h"
#include "edition/sample_title/title_check.h"
#include "edition/title_files.h"
#include "platform/win32/windows_api.h"

namespace {

constexpr int kLineHeight = 11;  // dialog units: room for underscores below the text
constexpr int kLineInset = 12;   // first line below the group box's top

struct WindowContent {
  std::wstring caption;
  std::wstring heading;
  TitleCheck check;
};

// Places one static line per text inside a group box of the dialog.
void addLines(HWND dialog, int groupId, int firstId, const std::vector<std::wstring>& lines) {
  RECT group;
  GetWindowRect(GetDlgItem(dialog, groupId), &group);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&group), 2);
  RECT unit = {0, 0, 4, kLineHeight};
  RECT inset = {0, 0, 6, kLineInset};
  MapDialogRect(dialog, &unit);
  MapDialogRect(dialog, &inset);
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  for (size_t i = 0; i < lines.size(); ++i) {
    HWND line = CreateWindowExW(
        0, L"STATIC", lines[i].c_str(), WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS,
        group.left + inset.right, group.top + inset.bottom + static_cast<int>(i) * unit.bottom,
        group.right - group.left - 2 * inset.right, unit.bottom, dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(firstId + static_cast<int>(i))), nullptr,
        nullptr);
    SendMessageW(line, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
}

INT_PTR CALLBACK titleDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* content = reinterpret_cast<const WindowContent*>(lParam);
      if (!content->caption.empty()) SetWindowTextW(dialog, content->caption.c_str());
      SetDlgItemTextW(dialog, IDC_NAME, content->heading.c_str());
      addLines(dialog, IDC_SETTINGS_GROUP, IDC_SETTING_LINE_FIRST, content->check.settingLines);
      addLines(dialog, IDC_FILES_GROUP, IDC_FILE_LINE_FIRST, content->check.fileLines);
      SetDlgItemTextW(dialog, IDC_SUMMARY, content->check.summary.c_str());
      return TRUE;
    }
    case WM_COMMAND:
      // Escape and the close box both arrive as IDCANCEL; so does the end button.
      if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  std::setlocale(LC_ALL, "");
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  wchar_t own[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
  const std::wstring path(own, length);
  const size_t slash = path.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"." : path.substr(0, slash);
  const std::wstring fileName = slash == std::wstring::npos ? path : path.substr(slash + 1);

  WindowContent content;
  if (const BrandApp* title =
          titleByProgramName(platform::win32::fromWide(fileName.c_str()).toUtf8())) {
    content.check = checkTitle(*title, folder);
    content.caption = content.check.name;
    content.heading = content.check.name + L" (" + platform::win32::wide(title->recordId()) + L")";
  } else {
    content.heading = std::wstring(sample_title_texts::kNoSuchTitle) + fileName;
  }
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_TITLE), nullptr, titleDialog,
                  reinterpret_cast<LPARAM>(&content));
  return 0;
}
