// The keyboard and screen readers against every template of the three programs, as their .rc
// files define them: Tab moves through the controls in the order a person reads them on screen,
// and every control Tab reaches has a name a screen reader can say.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "placer/resource.h"
#include "placer_resources.h"
#include "remover_resources.h"
#include "setup_resources.h"

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::DialogTemplate;

// The programs' resource headers share names with other values; the ids used here.
constexpr int kFirstPicture = 1003;    // the launcher's picture buttons, 1003 to 1023
constexpr int kLastPicture = 1023;
constexpr int kConfirmText = 1040;     // IDC_CONFIRM_TEXT of the uninstaller

struct Program {
  const char* name;
  const ui::ResourceTable& resources;
};

const std::vector<Program>& programs() {
  static const std::vector<Program> all = {
      {"setup", setupResources()}, {"placer", placerResources()}, {"remover", removerResources()}};
  return all;
}

// The height a control takes on screen: a combo box's template height includes its dropped list.
int shownHeight(const ControlTemplate& c) { return c.kind == ControlKind::ComboBox ? 14 : c.height; }

// Reading order: a control whose rows overlap another's stands in the same line and comes after
// it when it lies further right; otherwise the lower one comes after.
bool readsBefore(const ControlTemplate& a, const ControlTemplate& b) {
  const bool sameLine = a.y < b.y + shownHeight(b) && b.y < a.y + shownHeight(a);
  return sameLine ? a.x < b.x : a.y < b.y;
}

std::vector<const ControlTemplate*> tabStops(const DialogTemplate& d) {
  std::vector<const ControlTemplate*> stops;
  for (int i = 0; i < d.controlCount; ++i) {
    if (d.controls[i].tabStop) stops.push_back(&d.controls[i]);
  }
  return stops;
}

// Controls whose names come at run time, not from the template: the launcher's picture buttons
// take their title's name (checked by the launcher's tests), and the uninstaller's confirmation
// box is read by the list it shows.
bool namedAtRunTime(const Program& program, const ControlTemplate& c) {
  if (std::string(program.name) == "setup") return c.bitmap && c.id >= kFirstPicture && c.id <= kLastPicture;
  if (std::string(program.name) == "remover") return c.id == kConfirmText;
  return false;
}

// A control without text of its own is named by the label before it: the nearest control
// before it in the template that Tab passes over, when that is a text or a group box's caption.
bool hasLabel(const DialogTemplate& d, int index) {
  for (int i = index - 1; i >= 0; --i) {
    const ControlTemplate& c = d.controls[i];
    if (c.tabStop) return false;
    if (c.kind == ControlKind::Text || c.kind == ControlKind::GroupBox) return c.text[0] != '\0';
  }
  return false;
}

TEST(TabOrder, EveryTemplateIsTabbedInTheOrderOnScreen) {
  int templates = 0;
  for (const Program& program : programs()) {
    for (int t = 0; t < program.resources.dialogCount; ++t) {
      const DialogTemplate& d = program.resources.dialogs[t];
      SCOPED_TRACE(std::string(program.name) + " template " + std::to_string(d.id));
      ++templates;
      const auto stops = tabStops(d);
      for (size_t i = 0; i < stops.size(); ++i) {
        for (size_t j = i + 1; j < stops.size(); ++j) {
          EXPECT_FALSE(readsBefore(*stops[j], *stops[i]))
              << "control " << stops[j]->id << " (\"" << stops[j]->text << "\") stands before "
              << stops[i]->id << " (\"" << stops[i]->text << "\") but comes after it";
        }
      }
    }
  }
  EXPECT_GE(templates, 30);  // all three programs' templates were seen
}

TEST(TabOrder, EveryControlTabReachesHasAName) {
  for (const Program& program : programs()) {
    for (int t = 0; t < program.resources.dialogCount; ++t) {
      const DialogTemplate& d = program.resources.dialogs[t];
      SCOPED_TRACE(std::string(program.name) + " template " + std::to_string(d.id));
      for (int i = 0; i < d.controlCount; ++i) {
        const ControlTemplate& c = d.controls[i];
        if (!c.tabStop) continue;
        EXPECT_TRUE(c.text[0] != '\0' || hasLabel(d, i) || namedAtRunTime(program, c))
            << "control " << c.id << " has neither text nor a label";
      }
    }
  }
}

// The installer's window as it reads: the titles, select all, repair, the folder and browse, then stop
// and execute along the bottom line.
TEST(TabOrder, InstallerWindowEndsWithStopThenExecute) {
  const DialogTemplate* d = placerResources().dialog(IDD_PLACER);
  ASSERT_NE(d, nullptr);
  std::vector<int> order;
  for (const ControlTemplate* c : tabStops(*d)) order.push_back(c->id);
  const std::vector<int> expected = {1017,           1018,       1019,           1020,
                                     1021,           1022,       1023,           IDC_SELECT_ALL,
                                     IDC_REPAIR,     IDC_TARGET_DIR, IDC_BROWSE, IDC_STOP,
                                     IDC_EXECUTE};
  EXPECT_EQ(order, expected);
}

}  // namespace
