// The launcher's resources as setup.rc defines them: the menus' layout, the message dialog, the
// icon and the titles' pictures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/title_catalogue.h"
#include "setup/resource.h"
#include "setup_resources.h"

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::DialogTemplate;

// A titled box of picture buttons as setup.rc should place it, in dialog units measured from the
// dialog's corner.
struct Group {
  const char* caption;
  int x, y, width, height;
  // Both ends belong to the group and the ids between them run without gaps, so 1017 to 1023
  // stands for seven buttons.
  int firstButton, lastButton;
};

// What one launcher template should hold; a size, group or row changed in setup.rc has to be
// changed here too.
struct Menu {
  int templateId;
  int width, height;
  std::vector<Group> groups;
  // The y of each text button, top to bottom, in the order of textIds in the layout test. That
  // test reads four entries without checking the size, so each menu needs four.
  std::vector<int> textButtonRows;
};

// Built on the first call and kept until the program ends, so the references the tests take into
// it stay valid.
const std::vector<Menu>& menus() {
  static const std::vector<Menu> all = {
      {IDD_SETUP, 275, 148, {{"RAPTO", 7, 7, 229, 62, 1017, 1023}}, {74, 92, 110, 129}},
      {IDD_SETUP_ALL_BRANDS,
       275,
       279,
       {{"KOMET", 7, 7, 197, 62, 1003, 1008},
        {"Nebra", 7, 71, 261, 62, 1009, 1016},
        {"RAPTO", 7, 135, 229, 62, 1017, 1023}},
       {202, 220, 239, 258}},
      {IDD_SETUP_KOMET, 275, 147, {{"KOMET", 7, 7, 197, 62, 1003, 1008}}, {74, 92, 110, 128}},
      {IDD_SETUP_NEBRA, 275, 147, {{"Nebra", 7, 7, 261, 62, 1009, 1016}}, {74, 92, 110, 128}},
  };
  return all;
}

// Throws instead of returning null, so callers can use the reference at once; GoogleTest reports
// the exception as a failure of the running test.
const DialogTemplate& dialog(int id) {
  const DialogTemplate* found = setupResources().dialog(id);
  if (found == nullptr) throw std::logic_error("setup.rc has no dialog " + std::to_string(id));
  return *found;
}

// Touching edges count as inside. The last RAPTO button spans x 204 to 232 and the group ends at 7
// + 229 = 236, so it fits with 4 to spare.
bool inside(const ControlTemplate& c, const Group& g) {
  return c.x >= g.x && c.y >= g.y && c.x + c.width <= g.x + g.width &&
         c.y + c.height <= g.y + g.height;
}

TEST(SetupResources, MenusAreLaidOutAsTheirGroupsAndButtons) {
  const char* const texts[] = {"インストール（アプリの追加）", "アンインストール（アプリの削除）",
                               "README(お読みください)", "ほしかげ堂 ウェブサイトへ"};
  const int textIds[] = {IDC_INSTALL, IDC_UNINSTALL, IDC_README, IDC_WEB_SITE};
  for (const Menu& menu : menus()) {
    SCOPED_TRACE(menu.templateId);
    const DialogTemplate& d = dialog(menu.templateId);
    EXPECT_STREQ(d.caption, "setup");
    EXPECT_STREQ(d.fontName, "MS UI Gothic");
    EXPECT_EQ(d.fontSize, 9);
    EXPECT_EQ(d.width, menu.width);
    EXPECT_EQ(d.height, menu.height);

    // Counted over the whole template, apart from the lookups by caption and id below, so that a
    // surplus group box or picture button fails the test even when each expected one is found.
    int groupBoxes = 0;
    int pictureButtons = 0;
    for (int i = 0; i < d.controlCount; ++i) {
      const ControlTemplate& c = d.controls[i];
      EXPECT_FALSE(c.defaultButton) << c.id;  // no button is the default
      EXPECT_FALSE(c.disabled) << c.id;
      if (c.kind == ControlKind::GroupBox) ++groupBoxes;
      if (c.bitmap) ++pictureButtons;
    }
    int expectedPictures = 0;
    for (const Group& g : menu.groups) {
      SCOPED_TRACE(g.caption);
      bool groupFound = false;
      for (int i = 0; i < d.controlCount; ++i) {
        const ControlTemplate& c = d.controls[i];
        // The kind is compared as well as the caption, so another control with the same text
        // cannot stand in for the box.
        if (c.kind == ControlKind::GroupBox && std::string(c.text) == g.caption) {
          groupFound = true;
          EXPECT_EQ(c.x, g.x);
          EXPECT_EQ(c.y, g.y);
          EXPECT_EQ(c.width, g.width);
          EXPECT_EQ(c.height, g.height);
        }
      }
      EXPECT_TRUE(groupFound);
      for (int id = g.firstButton; id <= g.lastButton; ++id) {
        SCOPED_TRACE(id);
        ++expectedPictures;
        const ControlTemplate* c = d.control(id);
        // Stops the whole test, later menus included, because the lines below dereference c.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->kind, ControlKind::PushButton);
        EXPECT_TRUE(c->bitmap);
        EXPECT_STREQ(c->text, "");
        EXPECT_EQ(c->width, 28);
        EXPECT_EQ(c->height, 45);
        // Buttons are 28 wide and step by 32, leaving gaps of 4. In the RAPTO group at x 7, button
        // 1020 is the fourth: 7 + 5 + 32 * 3 = 108.
        EXPECT_EQ(c->x, g.x + 5 + 32 * (id - g.firstButton));
        EXPECT_EQ(c->y, g.y + 11);
        EXPECT_TRUE(inside(*c, g));
      }
    }
    EXPECT_EQ(groupBoxes, static_cast<int>(menu.groups.size()));
    EXPECT_EQ(pictureButtons, expectedPictures);
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(textIds[k]);
      const ControlTemplate* c = d.control(textIds[k]);
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->kind, ControlKind::PushButton);
      EXPECT_FALSE(c->bitmap);
      EXPECT_STREQ(c->text, texts[k]);
      EXPECT_EQ(c->x, 7);
      EXPECT_EQ(c->y, menu.textButtonRows[k]);
      EXPECT_EQ(c->width, 261);
      EXPECT_EQ(c->height, 14);
      // The lowest button must not be cut off by the dialog's edge: in IDD_SETUP it ends at 129 +
      // 14 = 143 of 148.
      EXPECT_LE(c->y + c->height, d.height);
    }
  }
}

// Ties the catalogue to the template: a title added to the list without a picture button of its
// control id in IDD_SETUP fails here.
TEST(SetupResources, TheMenuHasAButtonForEveryTitleOfTheCatalogue) {
  const DialogTemplate& d = dialog(IDD_SETUP);
  for (const AppInfo* title : titleCatalogue()) {
    const ControlTemplate* c = d.control(title->controlId());
    ASSERT_NE(c, nullptr) << title->controlId();
    EXPECT_TRUE(c->bitmap);
  }
}

TEST(SetupResources, RelatedProgramMessage) {
  const DialogTemplate& d = dialog(IDD_RELATED_RUNNING);
  EXPECT_STREQ(d.caption, "error");
  EXPECT_STREQ(d.fontName, "MS Shell Dlg");
  EXPECT_EQ(d.fontSize, 8);
  EXPECT_EQ(d.width, 215);
  EXPECT_EQ(d.height, 45);
  bool text = false;
  for (int i = 0; i < d.controlCount; ++i) {
    if (d.controls[i].kind == ControlKind::Text &&
        std::string(d.controls[i].text) == "関連プログラムが起動中です。") {
      text = true;
    }
  }
  EXPECT_TRUE(text);
  // Control 1 is IDOK, the id Windows gives a dialog's OK button.
  const ControlTemplate* ok = d.control(1);
  ASSERT_NE(ok, nullptr);
  EXPECT_STREQ(ok->text, "OK");
  // Both halves are whole-number divisions, so the button's middle must be at 215 / 2 = 107.
  EXPECT_EQ(ok->x + ok->width / 2, d.width / 2);  // centred under the text
}

// Each title's cover at 1, 1.5, 2 and 3 times its size, so the launcher can fill its buttons
// at the usual scales of screens without enlarging a picture.
TEST(SetupResources, EveryCatalogueTitleHasItsPictureInEverySizeAndTheProgramItsIcon) {
  struct Edition {
    int idOffset, width, height;
  };
  // The offset is added to a title's image id: image 140 has its larger pictures at 240, 340 and
  // 440, and 44 x 64 at one and a half times is 66 x 96.
  const Edition editions[] = {{0, 44, 64}, {100, 66, 96}, {200, 88, 128}, {300, 132, 192}};
  EXPECT_TRUE(setupResources().hasIcon(IDI_SETUP));
  // An exact count, so a picture left behind by a removed title fails too.
  EXPECT_EQ(setupResources().pngCount, 4 * kTitleRecordCount);
  // Goes through every title record, not just those titleCatalogue() offers.
  for (int i = 0; i < kTitleRecordCount; ++i) {
    const AppInfo* title = allTitleRecords()[i];
    for (const Edition& edition : editions) {
      SCOPED_TRACE(title->imageId() + edition.idOffset);
      const ui::PngResource* png = setupResources().png(title->imageId() + edition.idOffset);
      ASSERT_NE(png, nullptr);
      EXPECT_EQ(png->width, edition.width);
      EXPECT_EQ(png->height, edition.height);
    }
  }
}

}  // namespace
