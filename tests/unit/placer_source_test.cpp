// Where the installer takes the title data from (a folder or a CD/DVD drive), the drive choice
// and the prompt for a missing data volume, on the host's drives.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/data_volumes.h"
#include "core/registry_values.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "placer/placer_app.h"
#include "placer/placer_dlg.h"
#include "placer/resource.h"
#include "placer/source_dialogs.h"
#include "placer/texts.h"
#include "placer_resources.h"
#include "platform/host/host_platform.h"
#include "ui/host/host_dialog_runner.h"

namespace {

using platform::DriveType;
using platform::host::ProcessExit;
using ui::host::HostWindow;

const std::string kMarker[] = {dataVolumes()[0].markerText, dataVolumes()[1].markerText,
                               dataVolumes()[2].markerText};

// A machine with its drives and files, and the user's answers to the installer's dialogs.
struct Machine {
  void writeFile(const DualString& path, const std::string& bytes) {
    const auto host = platform.files.hostPath(path);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << bytes;
  }
  // The marker files of the volumes in a folder (ending with a backslash), by their contents;
  // nullopt leaves one out.
  void writeMarkers(const DualString& folder,
                    const std::vector<std::optional<std::string>>& texts) {
    for (int v = 0; v < kDataVolumeCount; ++v) {
      if (texts[v]) writeFile(folder + dataVolumes()[v].markerFile, *texts[v]);
    }
  }
  void cdDrives(const std::string& letters) {
    for (char letter : letters) platform.drives.setDriveType(letter, DriveType::CdRom);
  }

  platform::host::HostPlatform platform;
  ui::host::HostDialogRunner runner{placerResources()};
};

// Shows the window until it closes; the exit code when the program ended instead.
std::optional<int> runToEnd(PlacerDlg& dialog) {
  try {
    dialog.DoModal();
  } catch (const ProcessExit& exit) {
    return exit.code;
  }
  return std::nullopt;
}

// The source decided at start-up, case by case: what lies where, what the user answers, and
// where the installer takes its data from.
TEST(PlacerSource, FolderOrDiscDriveByTheCasesOfTheStart) {
  using Answer = std::function<void(HostWindow&)>;
  auto pick = [](int entry, int button) {
    return [=](HostWindow& window) {
      window.selectListItem(IDC_DRIVE_LIST, entry);
      window.click(button);
    };
  };
  struct Case {
    const char* name;
    const char16_t* arguments;
    std::function<void(Machine&)> arrange;
    std::vector<std::pair<int, Answer>> dialogs;  // shown in order, with the user's answer
    std::vector<std::string> driveList;           // the entries of 180, when it is shown
    const char* root;                             // nullptr: the program ended with 0
    const char* argument;
  };
  const Case cases[] = {
      {"folder mode: all three markers beside the launcher",
       u"\"C:\\Pack\\setup.exe\"",
       [](Machine& t) {
         t.writeMarkers(u"C:\\Pack\\", {kMarker[0], kMarker[1], kMarker[2]});
         t.cdDrives("DE");
       },
       {},
       {},
       "C:\\Pack\\",
       "C:\\Pack\\setup.exe"},
      {"one marker missing: disc mode, the only drive",
       u"C:\\Pack\\setup.exe",
       [](Machine& t) {
         t.writeMarkers(u"C:\\Pack\\", {kMarker[0], kMarker[1], std::nullopt});
         t.cdDrives("E");
       },
       {},
       {},
       "E:",
       "E"},
      {"started from the disc in E:, two drives: E: without asking",
       u"E:\\setup.exe",
       [](Machine& t) {
         t.writeMarkers(u"E:\\", {kMarker[0], std::nullopt, std::nullopt});
         t.cdDrives("DE");
       },
       {},
       {},
       "E:",
       "E"},
      {"no argument, two DVD drives: the choice lists both, D: selected",
       u"",
       [](Machine& t) { t.cdDrives("ED"); },
       {{IDD_SELECT_DRIVE, [](HostWindow& w) { w.click(ui::kIdOk); }}},
       {"D:", "E:"},
       "D:",
       "D"},
      {"no argument, two DVD drives, E: chosen",
       u"",
       [](Machine& t) { t.cdDrives("DE"); },
       {{IDD_SELECT_DRIVE, pick(1, ui::kIdOk)}},
       {"D:", "E:"},
       "E:",
       "E"},
      {"an unquoted path with a blank is cut at the blank",
       u"C:\\My Pack\\setup.exe",
       [](Machine& t) {
         t.writeMarkers(u"C:\\My Pack\\", {kMarker[0], kMarker[1], kMarker[2]});
         t.cdDrives("Q");
       },
       {},
       {},
       "Q:",
       "Q"},
      {"the same path quoted is whole",
       u"\"C:\\My Pack\\setup.exe\"",
       [](Machine& t) {
         t.writeMarkers(u"C:\\My Pack\\", {kMarker[0], kMarker[1], kMarker[2]});
         t.cdDrives("Q");
       },
       {},
       {},
       "C:\\My Pack\\",
       "C:\\My Pack\\setup.exe"},
      {"a marker followed by a line break is present",
       u"C:\\Pack\\setup.exe",
       [](Machine& t) {
         t.writeMarkers(u"C:\\Pack\\", {kMarker[0] + "\r\n", kMarker[1] + "\n", kMarker[2]});
       },
       {},
       {},
       "C:\\Pack\\",
       "C:\\Pack\\setup.exe"},
      {"half a marker is missing",
       u"C:\\Pack\\setup.exe",
       [](Machine& t) {
         t.writeMarkers(u"C:\\Pack\\",
                        {kMarker[0], kMarker[1].substr(0, kMarker[1].size() / 2), kMarker[2]});
         t.cdDrives("F");
       },
       {},
       {},
       "F:",
       "F"},
      {"a marker of another volume is missing",
       u"C:\\Pack\\setup.exe",
       [](Machine& t) {
         t.writeMarkers(u"C:\\Pack\\", {kMarker[0], kMarker[0], kMarker[2]});
         t.cdDrives("F");
       },
       {},
       {},
       "F:",
       "F"},
      {"no drive at all: 181, then every letter",
       u"C:\\Pack\\setup.exe",
       [](Machine&) {},
       {{IDD_NO_DRIVE,
         [](HostWindow& w) {
           EXPECT_EQ(w.caption().toUtf8(), "ほしかげ堂スペシャルパック インストール");
           w.click(ui::kIdOk);
         }},
        {IDD_SELECT_DRIVE, pick(25, ui::kIdOk)}},
       {"A:", "B:", "C:", "D:", "E:", "F:", "G:", "H:", "I:", "J:", "K:", "L:", "M:",
        "N:", "O:", "P:", "Q:", "R:", "S:", "T:", "U:", "V:", "W:", "X:", "Y:", "Z:"},
       "Z:",
       "Z"},
      {"the choice declined",
       u"",
       [](Machine& t) { t.cdDrives("DE"); },
       {{IDD_SELECT_DRIVE, pick(1, ui::kIdCancel)}},
       {"D:", "E:"},
       nullptr,
       nullptr},
      {"the choice closed by Escape",
       u"",
       [](Machine&) {},
       {{IDD_NO_DRIVE, [](HostWindow& w) { w.pressEscape(); }},
        {IDD_SELECT_DRIVE, [](HostWindow& w) { w.pressEscape(); }}},
       {},
       nullptr,
       nullptr},
      {"nothing selected in the choice",
       u"",
       [](Machine& t) { t.cdDrives("DE"); },
       {{IDD_SELECT_DRIVE, pick(-1, ui::kIdOk)}},
       {"D:", "E:"},
       nullptr,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    machine.platform.process.setCommandLineArguments(c.arguments);
    c.arrange(machine);
    std::vector<int> expectedShown;
    for (const auto& [templateId, answer] : c.dialogs) {
      expectedShown.push_back(templateId);
      machine.runner.expect(
          templateId, [&, templateId = templateId, answer = answer](HostWindow& w) {
            if (templateId == IDD_SELECT_DRIVE) {
              EXPECT_EQ(w.caption().toUtf8(), "インストール");  // the template's own
              if (!c.driveList.empty()) {
                EXPECT_EQ(w.listItems(IDC_DRIVE_LIST), c.driveList);
              }
              EXPECT_EQ(w.selectedListItem(IDC_DRIVE_LIST), 0);
            }
            answer(w);
          });
    }
    PlacerDlg dialog;
    if (c.root != nullptr) {
      expectedShown.push_back(IDD_PLACER);
      machine.runner.expect(IDD_PLACER, [](HostWindow& w) { w.endDialog(0); });
    }
    const std::optional<int> exitCode = runToEnd(dialog);
    std::vector<int> shown;
    for (const auto& s : machine.runner.shown()) shown.push_back(s.templateId);
    EXPECT_EQ(shown, expectedShown);
    EXPECT_TRUE(machine.runner.allStepsUsed());
    if (c.root == nullptr) {
      EXPECT_EQ(exitCode, 0);
      continue;
    }
    EXPECT_FALSE(exitCode.has_value());
    EXPECT_EQ(dialog.sourceRoot.toUtf8(), c.root);
    EXPECT_EQ(dialog.sourceArgument.toUtf8(), c.argument);
    EXPECT_EQ(dialog.sourceRemoverPath.toUtf8(), std::string(c.root) + "remover.exe");
  }
}

// A window started without a source, as the title's entry's "Modify" starts the installer copy:
// the source its entry records when it still holds the title's archive, else the one the user
// chooses in the folder browser (a disc drive's root: the disc asked for later), else the end.
TEST(PlacerSource, ARunStartedAsModifyTakesTheRecordedSourceOrAsksForIt) {
  const AppInfo& title = *titleCatalogue().at(0);
  auto edition = [&](Machine& t, const DualString& folder) {
    t.writeMarkers(folder, {kMarker[0], kMarker[1], kMarker[2]});
    t.writeFile(folder + DualString(u"data\\") + title.archiveName(), "an archive");
  };
  struct Case {
    const char* name;
    const char16_t* recorded;  // InstallSource; nullptr: none
    std::function<void(Machine&)> arrange;
    const char16_t* browsed;   // what the folder browser answers; nullptr: not shown
    const char* root;          // nullptr: the program ended with 0
  };
  const Case cases[] = {
      {"the recorded folder holds the title", u"C:\\Pack\\",
       [&](Machine& t) { edition(t, u"C:\\Pack\\"); }, nullptr, "C:\\Pack\\"},
      {"the recorded folder is gone: another one chosen", u"C:\\Pack\\",
       [&](Machine& t) { edition(t, u"D:\\Copy\\"); }, u"D:\\Copy", "D:\\Copy\\"},
      {"the recorded folder lacks the title's archive: a disc drive chosen", u"C:\\Pack\\",
       [&](Machine& t) {
         t.writeMarkers(u"C:\\Pack\\", {kMarker[0], kMarker[1], kMarker[2]});
         t.cdDrives("E");
       },
       u"E:\\", "E:"},
      {"nothing recorded, the browser cancelled", nullptr, [](Machine&) {}, u"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    // A copy of the pack that the command line would name, were it read: it is not.
    machine.platform.process.setCommandLineArguments(u"/repair /titles=x");
    c.arrange(machine);
    if (c.recorded != nullptr) {
      ASSERT_TRUE(regWriteString(platform::RegistryRoot::LocalMachine, title.uninstallKeyPath(),
                                 u"InstallSource", c.recorded));
    }
    if (c.browsed != nullptr) machine.platform.shell.setBrowseAnswer(c.browsed);
    PlacerDlg dialog;
    dialog.sourceFromRecord = {&title};
    if (c.root != nullptr) {
      machine.runner.expect(IDD_PLACER, [](HostWindow& w) { w.endDialog(0); });
    }
    const std::optional<int> exitCode = runToEnd(dialog);
    EXPECT_EQ(machine.platform.shell.browseTitles().size(), c.browsed != nullptr ? 1u : 0u);
    if (c.browsed != nullptr && !machine.platform.shell.browseTitles().empty()) {
      EXPECT_EQ(machine.platform.shell.browseTitles()[0],
                DualString(placer_texts::kSourceBrowseTitle).toUtf8());
    }
    if (c.root == nullptr) {
      EXPECT_EQ(exitCode, 0);
      continue;
    }
    EXPECT_FALSE(exitCode.has_value());
    EXPECT_EQ(dialog.sourceRoot.toUtf8(), c.root);
  }
}

// The program itself started with the entry's command line (no source, no /silent): its window
// opens in repair on that title, with the source the entry records, asked for when it is gone.
TEST(PlacerSource, TheEntrysModifyCommandOpensTheRepairWithTheRecordedSource) {
  const AppInfo& title = *titleCatalogue().at(0);
  for (const bool gone : {false, true}) {
    SCOPED_TRACE(gone ? "the recorded source gone" : "the recorded source there");
    Machine machine;
    machine.writeMarkers(u"D:\\Copy\\", {kMarker[0], kMarker[1], kMarker[2]});
    machine.writeFile(DualString(u"D:\\Copy\\data\\") + title.archiveName(), "an archive");
    ASSERT_TRUE(regWriteString(platform::RegistryRoot::LocalMachine, title.uninstallKeyPath(),
                               u"InstallLocation", u"D:\\Games\\x"));
    ASSERT_TRUE(regWriteString(platform::RegistryRoot::LocalMachine, title.uninstallKeyPath(),
                               u"InstallSource", gone ? u"C:\\Gone\\" : u"D:\\Copy\\"));
    if (gone) machine.platform.shell.setBrowseAnswer(u"D:\\Copy");
    machine.platform.process.setCommandLineArguments(DualString(u"/repair /titles=") +
                                                     title.recordId());
    machine.runner.expect(IDD_PLACER, [&](HostWindow& w) {
      EXPECT_TRUE(w.isChecked(IDC_REPAIR));
      EXPECT_TRUE(w.isChecked(title.controlId()));
      w.endDialog(0);
    });
    try {
      PlacerApp().InitInstance();
    } catch (const ProcessExit& exit) {
      ADD_FAILURE() << "ended with " << exit.code;
    }
    EXPECT_TRUE(machine.runner.allStepsUsed());
    EXPECT_EQ(machine.platform.shell.browseTitles().size(), gone ? 1u : 0u);
  }
}

// During the run: the prompt for a missing volume names it, repeats until the disc is there,
// and giving up tells the run which message to show.
TEST(PlacerSource, APromptAsksForTheMissingVolumeUntilItIsInserted) {
  Machine machine;
  machine.cdDrives("X");
  machine.platform.drives.insertDisc('X');
  machine.writeFile(u"X:\\disc_s1", kMarker[0]);  // the wrong disc
  machine.platform.drives.setErrorMode(0x0004);
  const DataVolume& s2 = dataVolumes()[1];
  const std::string expectedText =
      "ほしかげ堂スペシャルパック データ(s2) が見つかりません。データを確認してください。";
  auto prompt = [&](const std::function<void(HostWindow&)>& answer) {
    machine.runner.expect(IDD_INSERT_DISC, [=](HostWindow& w) {
      EXPECT_EQ(w.caption().toUtf8(), "ほしかげ堂スペシャルパック インストール");
      EXPECT_EQ(w.text(IDC_INSERT_MESSAGE).toUtf8(), expectedText);
      answer(w);
    });
  };
  // The run asks through the window, as in an install.
  PlacerDlg window;
  RunLog log;
  InstallSettings settings;
  settings.sourceRoot = u"X:";
  InstallRun dialog(window, log, settings);
  prompt([](HostWindow& w) { w.click(ui::kIdOk); });  // nothing changed: asks again
  prompt([&](HostWindow& w) {
    machine.platform.drives.ejectDisc('X');  // an empty drive: asks again
    w.click(ui::kIdOk);
  });
  prompt([&](HostWindow& w) {
    machine.platform.drives.insertDisc('X');
    machine.writeFile(u"X:\\disc_s2", kMarker[1]);
    w.click(ui::kIdOk);
  });
  EXPECT_TRUE(dialog.checkDataVolume(DualString::fromUtf8(s2.label), s2.markerFile, s2.markerText));
  EXPECT_TRUE(machine.runner.allStepsUsed());
  EXPECT_EQ(machine.runner.shown().size(), 3u);
  // No system box about the empty drive while looking, and the old mode back afterwards.
  EXPECT_EQ(machine.platform.drives.errorModesWhileReading(), std::vector<uint32_t>(4, 0x8001));
  EXPECT_EQ(machine.platform.drives.errorMode(), 0x0004u);

  // Giving up.
  const DataVolume& s3 = dataVolumes()[2];
  machine.runner.expect(IDD_INSERT_DISC, [](HostWindow& w) { w.click(ui::kIdCancel); });
  EXPECT_FALSE(
      dialog.checkDataVolume(DualString::fromUtf8(s3.label), s3.markerFile, s3.markerText));
  EXPECT_EQ(dialog.failureDialog(), IDD_INSTALL_STOPPED);
  // The close box gives up as well.
  machine.runner.expect(IDD_INSERT_DISC, [](HostWindow& w) { w.pressEscape(); });
  EXPECT_FALSE(
      dialog.checkDataVolume(DualString::fromUtf8(s3.label), s3.markerFile, s3.markerText));

  // Without a label it only looks.
  const size_t shownBefore = machine.runner.shown().size();
  EXPECT_FALSE(dialog.checkDataVolume(u"", s3.markerFile, s3.markerText));
  EXPECT_TRUE(dialog.checkDataVolume(u"", s2.markerFile, s2.markerText));
  EXPECT_EQ(machine.runner.shown().size(), shownBefore);
}

}  // namespace
