// The installer's message dialogs as placer.rc defines them: their texts and buttons, and
// room for every text.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "placer/resource.h"
#include "placer_resources.h"
#include "remover_resources.h"
#include "tests/support/run_time_texts.h"
#include "ui/dialog.h"

namespace {

using ui::ControlKind;
using ui::DialogTemplate;

struct Button {
  int id;
  const char* label;
};

struct MessageDialogCase {
  int templateId;
  const char* text;
  std::vector<Button> buttons;
};

const std::vector<MessageDialogCase>& messageDialogs() {
  static const std::vector<MessageDialogCase> all = {
      {170,
       "ファイルのコピーに失敗しました。\n容量が足りないか、読み込みあるいは書き込みがうまくできま"
       "せん。",
       {{2, "インストールの中止"}}},
      {171,
       "指定されたドライブには十分な容量が無いかもしれません。",
       {{1, "強制実行"}, {2, "インストールの中止"}}},
      {172, "インストールは正常に終了しました。", {{2, "終了"}}},
      {173,
       "ディレクトリの作成に失敗しました。\n容量や作成権限の有無を確認してください。",
       {{1, "インストールの中止"}}},
      {174, "Disc\nを挿入してください。", {{1, "OK"}, {2, "中止"}}},
      {175, "インストールを中止しました。", {{1, "OK"}}},
      {177,
       "レジストリの作成に失敗しました。\n管理者権限の有無を確認してください。",
       {{1, "インストールの中止"}}},
      {179, "そのディレクトリにはインストールできません。", {{2, "インストールの中止"}}},
      {180,
       "インストールに使用する DVD-ROM ドライブを指定してください。",
       {{1, "OK"}, {2, "インストールしない"}}},
      {181, "インストール元ドライブが存在しません。", {{1, "インストールの中止"}}},
      {182,
       "すでに同名のディレクトリがあります。\nアンインストール時にこのディレクトリにあるファイルが"
       "すべて削除されてしまいますがこのままインストールしてよろしいですか？。",
       {{1, "このままインストール"}, {2, "インストールの中止"}}},
      {184, "ハードディスクへのファイルの書き込みに失敗しました。", {{1, "OK"}}},
      {185, "インストール元からのファイルの読み込みに失敗しました。", {{1, "OK"}}},
      {186, "ファイルのベリファイに失敗しました。", {{1, "OK"}}},
      {187, "インストール元のファイルが壊れている可能性があります。", {{1, "OK"}}},
      {190, "関連プログラムが起動中です。", {{1, "OK"}}},
      {191,
       "Program Files にインストールできないアプリが含まれています。",
       {{2, "インストールの中止"}}},
      {196, "修復は正常に終了しました。", {{2, "終了"}}},
      {197, "選択したアプリに異常は見つかりませんでした。", {{2, "終了"}}},
      {198, "アプリを修復できませんでした。\nアプリのファイルは修復を始める前の状態に戻しました。",
       {{1, "OK"}}},
  };
  return all;
}

// Characters of a UTF-8 text, a full-width one counting as two half-width ones.
int halfWidthColumns(const std::string& text) {
  int columns = 0;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    columns += length == 1 ? 1 : 2;
    i += length;
  }
  return columns;
}

TEST(PlacerResources, MessageDialogsHaveTheirTextsAndButtons) {
  for (const MessageDialogCase& c : messageDialogs()) {
    SCOPED_TRACE(c.templateId);
    const DialogTemplate* dialog = placerResources().dialog(c.templateId);
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->caption, "インストール");
    EXPECT_STREQ(dialog->fontName, "MS UI Gothic");
    std::vector<std::string> texts;
    std::vector<std::pair<int, std::string>> buttons;
    for (int i = 0; i < dialog->controlCount; ++i) {
      const ui::ControlTemplate& control = dialog->controls[i];
      if (control.kind == ControlKind::Text) texts.push_back(control.text);
      if (control.kind == ControlKind::PushButton) buttons.emplace_back(control.id, control.text);
      // Inside the dialog's client area.
      EXPECT_LE(control.x + control.width, dialog->width - 4) << control.text;
      if (control.kind != ControlKind::ComboBox) {
        EXPECT_LE(control.y + control.height, dialog->height - 4) << control.text;
      }
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], c.text);
    std::vector<std::pair<int, std::string>> expected;
    for (const Button& b : c.buttons) expected.emplace_back(b.id, b.label);
    EXPECT_EQ(buttons, expected);
  }
  // 174 and 180 carry the controls the code fills in.
  EXPECT_NE(placerResources().dialog(174)->control(IDC_INSERT_MESSAGE), nullptr);
  const ui::ControlTemplate* list = placerResources().dialog(180)->control(IDC_DRIVE_LIST);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->kind, ControlKind::ComboBox);
  EXPECT_TRUE(list->sorted);
  // Only the one default button 1 of 171 is named by the texts; 174 and 180 default to OK.
  for (int id : {171, 174, 180}) {
    EXPECT_TRUE(placerResources().dialog(id)->control(ui::kIdOk)->defaultButton) << id;
  }
}

// A rough guard against cut-off texts; the screenshots of the Windows tier are the real check.
// A full-width character of the 9-point font is about 9 dialog units wide, a line 10 high.
TEST(PlacerResources, MessageTextsHaveRoomForTheirLines) {
  for (const MessageDialogCase& c : messageDialogs()) {
    if (c.templateId == 174) continue;  // its text is replaced by the volume's prompt
    SCOPED_TRACE(c.templateId);
    const DialogTemplate* dialog = placerResources().dialog(c.templateId);
    ASSERT_NE(dialog, nullptr);
    const ui::ControlTemplate* text = nullptr;
    for (int i = 0; i < dialog->controlCount; ++i) {
      if (dialog->controls[i].kind == ControlKind::Text) text = &dialog->controls[i];
    }
    ASSERT_NE(text, nullptr);
    int lines = 0;
    std::string rest = c.text;
    for (;;) {
      const size_t end = rest.find('\n');
      const int columns = halfWidthColumns(rest.substr(0, end));
      lines += std::max(1, (columns * 9 / 2 + text->width - 1) / text->width);
      if (end == std::string::npos) break;
      rest = rest.substr(end + 1);
    }
    EXPECT_GE(text->height, lines * 10) << c.text;
  }
}

// The same guard for the texts the installer and the uninstaller set at run time: the status
// lines, the size estimate and the progress texts at their longest.
TEST(PlacerResources, RunTimeTextsHaveRoomInTheirControls) {
  static_assert(run_time_texts::kInstallerWindow == IDD_PLACER);
  static_assert(run_time_texts::kInstallerStatus == IDC_STATUS);
  static_assert(run_time_texts::kSizeEstimate == IDC_SIZE_ESTIMATE);
  static_assert(run_time_texts::kOverallText == IDC_PROGRESS_TOTAL_TEXT);
  static_assert(run_time_texts::kFileText == IDC_PROGRESS_FILE_TEXT);
  const struct {
    const ui::ResourceTable& resources;
    std::vector<run_time_texts::Text> texts;
  } programs[] = {{placerResources(), run_time_texts::installer()},
                  {removerResources(), run_time_texts::uninstaller()}};
  for (const auto& program : programs) {
    for (const run_time_texts::Text& shown : program.texts) {
      SCOPED_TRACE(shown.text.toUtf8());
      const DialogTemplate* dialog = program.resources.dialog(shown.templateId);
      ASSERT_NE(dialog, nullptr);
      const ui::ControlTemplate* control = dialog->control(shown.control);
      ASSERT_NE(control, nullptr);
      // One line per 10 units of height; a line breaks only where the text has a break.
      const int lines = std::max(1, control->height / 10);
      EXPECT_LE(halfWidthColumns(shown.text.toUtf8()) * 9 / 2, control->width * lines)
          << "control " << shown.control << " of template " << shown.templateId;
    }
  }
}

}  // namespace
