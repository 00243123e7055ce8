// The workbench frame's controls, lists, grids and enabling, offscreen, without a run.
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <gtest/gtest.h>

#include "DbConnection.h"
#include "FrameFixture.h"
#include "LogCapture.h"
#include "QtPrint.h"

namespace lumocal {
namespace {

using test::TLogCapture;

// Registers the log capture as a global environment during static initialisation, before the tests
// start.
const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);

// Colour list R, K, O, B, W, G: process IDs 3 to 8 calculate, 9 to 14 test; row = ID + 1.
constexpr int kWhiteCalcRow = 8;
// White has index 4 in the colour list. Its calculation is ID 3 + 4 = 7, on row 8. Its test is ID
// 9 + 4 = 13, on row 14. Red has index 0, so it calculates in ID 3, on row 4.
constexpr int kWhiteTestRow = 14;
constexpr int kRedCalcRow = 4;

// An empty subclass, so that these tests get the suite name Frame.
class Frame : public test::FrameFixture {};

TEST_F(Frame, ControlsAtTheirSizesWithGridTitlesAndStatusPanels) {
    EXPECT_EQ(FFrame->size(), QSize(1060, 728));
    EXPECT_EQ(Child("grp2")->height(), 201);
    EXPECT_EQ(Child("chklstColors")->size(), QSize(121, 95));
    for (const char* button : {"btnStart", "btnPause", "btnSave"})
        EXPECT_EQ(Child(button)->size(), QSize(80, 35)) << button;
    EXPECT_FALSE(Child("pgc1")->isVisible());

    // Row 0 of each grid holds the column titles, so data rows start at 1, as in row = ID + 1.
    const QStringList processTitles{"ID", "ProcType", "Process",      "State",      "Msg",
                                    "",   "Factor",   "In Tolerance", "Processtime"};
    const int widths[] = {29, 53, 187, 56, 135, 31, 69, 70, 64};
    ASSERT_EQ(Processes()->columnCount(), 9);
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(Cell(Processes(), 0, c), processTitles[c]);
        EXPECT_EQ(Processes()->columnWidth(c), widths[c]) << c;
    }
    ASSERT_EQ(Steps()->columnCount(), 15);
    EXPECT_EQ(Cell(Steps(), 0, 4), "Want [cd/m²]");
    EXPECT_EQ(Cell(Steps(), 0, 9), "Deviation abs(ILT - Lumo)");
    EXPECT_EQ(Cell(Steps(), 0, 12), "Time");
    EXPECT_EQ(Cell(Steps(), 0, 13), "");
    EXPECT_EQ(Processes()->verticalHeader()->defaultSectionSize(), 15);

    EXPECT_EQ(Panel("statusPanel0"), "Progress:");
    EXPECT_EQ(Child("statusPanel0")->width(), 75);
    EXPECT_EQ(Child("pb1")->width(), 500);
    EXPECT_EQ(Child("statusPanel2")->width(), 75);
    EXPECT_GE(Child("statusPanel3")->width(), 50) << "the last panel reaches the right edge";
    EXPECT_EQ(Child<QProgressBar>("pb1")->maximum(), 10);
    EXPECT_EQ(Panel("statusPanel2"), "");
    // The runtime timer is set to a one-second interval but stays stopped while no run is active.
    auto* timer = FFrame->findChild<QTimer*>(QStringLiteral("tmrRuntime"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_FALSE(timer->isActive());
}

TEST_F(Frame, EingangspruefungShowsTheWorkaroundMemoWhileChecked) {
    auto* memo = Child<QPlainTextEdit>("mmoWorkaround");
    EXPECT_FALSE(memo->isVisible());
    EXPECT_EQ(memo->toPlainText().split('\n'),
              (QStringList{"Workaround:", "- Alle Abgleich-Schritte (LProg) auf Disabled setzen",
                           "- Durchführen lassen", "- Save", "- (im OST ausdrucken)",
                           "- Abgleich wie gehabt, ohne Eingangsprüfung.", ""}));
    auto* entree = Child<QCheckBox>("chkEntree");
    EXPECT_EQ(entree->text(), "Eingangsprüfung");
    // Real clicks, so the checkbox's own toggling drives the memo's visibility, on and off.
    QTest::mouseClick(entree, Qt::LeftButton);
    EXPECT_TRUE(entree->isChecked());
    EXPECT_TRUE(memo->isVisible());
    QTest::mouseClick(entree, Qt::LeftButton);
    EXPECT_FALSE(entree->isChecked());
    EXPECT_FALSE(memo->isVisible());
}

// Before the stimulator is connected only white is checked: its two processes are
// enabled, every other colour's are invalid.
TEST_F(Frame, InitFillsHeadsColoursProcessesStepsAndSerials) {
    // Nothing below is filled before init.
    FFrame->init();
    auto* heads = Child<QComboBox>("cbbHeadList");
    ASSERT_EQ(heads->count(), 3);
    EXPECT_EQ(heads->itemText(0), "Leuchtdichtekopf C");
    EXPECT_EQ(heads->currentText(), "Kalibrierkopf B") << "the stored head";
    // The combo keeps each head's ID as item data. The stored name selects the entry whose ID is
    // 2.
    EXPECT_EQ(heads->currentData().toInt(), 2);
    EXPECT_EQ(Child<QLineEdit>("lbledtTestStation")->text(), "LM: 280-28");
    EXPECT_EQ(GlobalSettings().ReadString("Config", "TestStation", {}), "LM: 280-28")
        << "the default is written back";
    EXPECT_EQ(Child<QComboBox>("cbbSerial")->count(), 5);

    auto* colours = Child<QListWidget>("chklstColors");
    QStringList names;
    for (int i = 0; i < colours->count(); ++i)
        names << colours->item(i)->text() +
                     (colours->item(i)->checkState() == Qt::Checked ? "+" : "");
    EXPECT_EQ(names, (QStringList{"Red (625 nm)", "Royal Blue (455 nm)", "Amber (590 nm)",
                                  "Blue (470 nm)", "White+", "Green (525 nm)"}));

    // Sixteen rows: the title row plus process IDs 0 to 14.
    ASSERT_EQ(Processes()->rowCount(), 16);
    EXPECT_EQ(Cell(Processes(), 1, 2), "Wait");
    EXPECT_EQ(Cell(Processes(), 3, 3), "Reserved");
    const QStringList white{"7", "LProg", "Calculate Factor White", "Enabled", "", "W", "",
                            "-", ""};
    for (int c = 0; c < 9; ++c)
        EXPECT_EQ(Cell(Processes(), kWhiteCalcRow, c), white[c]) << c;
    EXPECT_EQ(Cell(Processes(), kWhiteTestRow, 3), "Enabled");
    EXPECT_EQ(Cell(Processes(), kWhiteTestRow, 7), "") << "no \"-\" in test rows";
    EXPECT_EQ(Cell(Processes(), kRedCalcRow, 3), "Invalid");
    EXPECT_TRUE(Child<QToolButton>("btnStart")->isEnabled());

    // Title row, then the running line on row 1, then one row for each of white's programs: 2 + 3
    // = 5.
    ASSERT_EQ(Steps()->rowCount(), 5) << "white's three background programs";
    const QStringList first{"1", "20", "Backgroundlight", "W", "25"};
    for (int c = 0; c < first.size(); ++c)
        EXPECT_EQ(Cell(Steps(), 2, c), first[c]) << c;
    EXPECT_EQ(Cell(Steps(), 2, 11), "Enabled");
    EXPECT_EQ(Cell(Steps(), 4, 4), "450");
    // Row 1 is the running line, which stays blank while no run is active.
    EXPECT_EQ(Cell(Steps(), 1, 0), "") << "the running line";
}

// The station's start-up stops on this error and shows it.
// A database that cannot be opened is told once, and the window goes on without it;
// so are the later reads of the serials (the luminance meter's Reload).
TEST_F(Frame, ADatabaseThatCannotBeOpenedIsToldAndTheWindowGoesOn)
{
    // Names a database file that the fixture never created in its folder, so init cannot open it.
    GlobalSettings().WriteString(QStringLiteral("Database"), QStringLiteral("File"), QStringLiteral("gone.sqlite"));
    EXPECT_NO_THROW(FFrame->init());
    // Exactly one message, even though init goes on to build the lists.
    ASSERT_EQ(FMessages.size(), 1) << FMessages.join('|').toStdString();
    EXPECT_TRUE(FMessages.first().contains("Cannot open the production database: ")) << FMessages.first().toStdString();
    EXPECT_GT(Processes()->rowCount(), 3) << "the process list is built all the same";
    // A later read of the serials reports the failure again, which brings the count to two, and
    // does not throw.
    EXPECT_NO_THROW(FFrame->GetSerialFromDB());
    EXPECT_EQ(FMessages.size(), 2);
}

TEST_F(Frame, StateColumnClicksEnableAndDisableAndSteerTheRunButtons) {
    FFrame->init();
    auto* start = Child<QToolButton>("btnStart");
    auto* pause = Child<QToolButton>("btnPause");
    // Column 3 is State, and a click there toggles between Enabled and Disabled. With white's
    // calculation disabled, its test is still enabled, so Start stays enabled.
    Click(Processes(), kWhiteCalcRow, 3);
    EXPECT_EQ(Cell(Processes(), kWhiteCalcRow, 3), "Disabled");
    EXPECT_TRUE(start->isEnabled());
    Click(Processes(), kWhiteTestRow, 3);
    EXPECT_EQ(Cell(Processes(), kWhiteTestRow, 3), "Disabled");
    EXPECT_FALSE(start->isEnabled()) << "no process left enabled";
    EXPECT_FALSE(pause->isEnabled());
    Click(Processes(), kRedCalcRow, 3);
    EXPECT_EQ(Cell(Processes(), kRedCalcRow, 3), "Invalid") << "an unchecked colour stays invalid";
    EXPECT_FALSE(start->isEnabled());
    Click(Processes(), kWhiteTestRow, 3);
    EXPECT_EQ(Cell(Processes(), kWhiteTestRow, 3), "Enabled");
    EXPECT_TRUE(start->isEnabled());
    EXPECT_TRUE(pause->isEnabled());
    EXPECT_TRUE(Processes()->selectedRanges().isEmpty()) << "the selection is cleared";

    Click(Processes(), kWhiteCalcRow, 2); // another column: no toggle, the step grid jumps
    EXPECT_EQ(Cell(Processes(), kWhiteCalcRow, 3), "Disabled");
    // The click on another column moves the step grid to row 2, the first of white's program rows.
    EXPECT_EQ(Steps()->currentRow(), 2);
}

TEST_F(Frame, ColourMarksStayAndADropReordersForTheNextUpdate) {
    FFrame->init();
    auto* colours = Child<QListWidget>("chklstColors");
    colours->setCurrentRow(0);
    // The frame answers a check-state change by restoring the old mark, so Red stays unchecked.
    colours->item(0)->setCheckState(Qt::Checked); // as the list's own toggle does
    EXPECT_EQ(colours->item(0)->checkState(), Qt::Unchecked) << "the mark is inverted back";

    const auto centre = [&](int row) {
        return colours->visualItemRect(colours->item(row)).center();
    };
    // Pressing and releasing on White makes it the current item, which the drop then moves.
    QTest::mousePress(colours->viewport(), Qt::LeftButton, {}, centre(4)); // White
    QTest::mouseRelease(colours->viewport(), Qt::LeftButton, {}, centre(4));
    // The drop handler is called directly with the target point. Dropping on row 0 puts White
    // first and moves Red down to row 1.
    FFrame->chklstColorsDragDrop(centre(0));
    EXPECT_EQ(colours->item(0)->text(), "White");
    EXPECT_EQ(colours->item(1)->text(), "Red (625 nm)");
    EXPECT_EQ(Cell(Processes(), 4, 2), "Calculate Factor Red (625 nm)") << "not before Update";
    Press("btnUpdate");
    // Update rebuilds the process list in the new order. Row 4 (ID 3) is now White's calculation,
    // enabled because White is checked.
    EXPECT_EQ(Cell(Processes(), 4, 2), "Calculate Factor White");
    EXPECT_EQ(Cell(Processes(), 4, 3), "Enabled");
}

TEST_F(Frame, CellColoursFollowTypeStateAndCurrentProcess) {
    FFrame->init();
    Processes()->clearSelection();
    // The selection is cleared first, so it cannot override the colours asked for here.
    EXPECT_FALSE(FFrame->ProcessCellColour(1, 2).isValid()) << "rows 0 and 1 keep the default look";
    // Each process type has a darker shade on even rows and a lighter one on odd rows. Rows 8 and
    // 9 are both calculations.
    EXPECT_EQ(FFrame->ProcessCellColour(kWhiteCalcRow, 2), QColor(0xE3E1FF));
    EXPECT_EQ(FFrame->ProcessCellColour(kWhiteCalcRow + 1, 2), QColor(0xEAE1FF));
    EXPECT_EQ(FFrame->ProcessCellColour(kWhiteTestRow, 2), QColor(0xEEFFC8));
    EXPECT_EQ(FFrame->ProcessCellColour(3, 2), QColor(0xF2F2F2)) << "Finished, odd row";
    EXPECT_EQ(Steps()->rowCount(), 5);
    Steps()->clearSelection();
    // Row 1, the running line, is green even though it is empty.
    EXPECT_EQ(FFrame->StepCellColour(1, 0), QColor(0x97FF7F)) << "the running line";
    // Step rows take their shade from the colour letter and the row parity. White uses grey.
    EXPECT_EQ(FFrame->StepCellColour(2, 5), QColor(0xE5E5E5)) << "white, even row";
    EXPECT_EQ(FFrame->StepCellColour(3, 5), QColor(0xF2F2F2));
}

} // namespace
} // namespace lumocal
