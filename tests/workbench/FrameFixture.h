/*
 * Builds on SimPortFixture to show the workbench frame offscreen. SetUp points the settings at the
 * SQLite demo database, stores the head "Kalibrierkopf B", creates the frame, hands it two dialog
 * callbacks that record into FMessages and FAsked, and attaches FEngine before showing the frame.
 * Tests reach widgets by object name through Child, read grid cells with Cell, and drive grids and
 * tool buttons with real mouse clicks. TearDown destroys the objects in reverse order of
 * dependency: frame, engine, then the port folder and settings.
 */
#pragma once
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "DemoDatabase.h"
#include "SimPortFixture.h"
#include "WorkbenchEngine.h"
#include "fmAbgleich.h"

namespace lumocal::test {

// The workbench frame shown offscreen on a fresh engine, the SQLite demo database and
// a simulated bench; message boxes are recorded, the replug question answered FAnswer.
class FrameFixture : public SimPortFixture {
protected:
    void SetUp() override {
        SimPortFixture::SetUp();
        TJXxSettings& settings = GlobalSettings();
        // The base SetUp must run first, because it created the settings file in the temporary
        // folder where the demo database is set up too.
        ASSERT_TRUE(UseDemoSqlite(settings, FDir.path()));
        settings.WriteString(QStringLiteral("Config"), QStringLiteral("Head"),
                             QStringLiteral("Kalibrierkopf B"));
        FFrame = std::make_unique<TfrmAbgleich>();
        // The second callback answers the yes/no question. It records the text and returns
        // FAnswer, which a test may change before the question comes.
        FFrame->SetDialogs({[this](const QString& text) { FMessages << text; },
                            [this](const QString& text) {
                                FAsked << text;
                                return FAnswer;
                            }});
        FFrame->SetEngine(FEngine.get());
        FFrame->show();
        // Waits for the window to be exposed, so that sizes and the visualItemRect used by Click
        // refer to laid-out widgets.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FFrame.get()));
    }

    void TearDown() override {
        FFrame.reset(); // first: it takes its callback back from the engine
        FEngine.reset();
        // The ports and settings go last, after the frame and engine that use them are gone.
        SimPortFixture::TearDown();
    }

    // Uses EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
    // value. A missing widget fails the test with its name, but nullptr is still returned.
    template <class T = QWidget> T* Child(const char* name) const {
        T* child = FFrame->findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QTableWidget* Processes() const { return Child<QTableWidget>("grdProcess"); }
    QTableWidget* Steps() const { return Child<QTableWidget>("grdTLProg"); }
    // Both an empty cell and a missing item read as an empty string.
    static QString Cell(const QTableWidget* grid, int row, int col) {
        const QTableWidgetItem* item = grid->item(row, col);
        return item ? item->text() : QString();
    }
    QString Panel(const char* name) const { return Child<QLabel>(name)->text(); }

    // Clicks the centre of the cell inside the viewport, so the grid's own mouse handling
    // (selection and the cell-click slots) runs as it would for a user.
    void Click(QTableWidget* grid, int row, int col,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QRect cell = grid->visualItemRect(grid->item(row, col));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, cell.center());
    }
    void Press(const char* button) {
        QTest::mouseClick(Child<QToolButton>(button), Qt::LeftButton);
    }

    // Created when the fixture is constructed, before SetUp hands it to the frame.
    TEngineOwner<TWorkbenchEngine> FEngine = CreateEngine<TWorkbenchEngine>(true);
    std::unique_ptr<TfrmAbgleich> FFrame;
    QStringList FMessages;
    QStringList FAsked;
    bool FAnswer = true;
};

} // namespace lumocal::test
