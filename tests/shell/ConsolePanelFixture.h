#pragma once
#include <memory>

#include <QAbstractButton>
#include <QComboBox>
#include <QTest>

#include "Action.h"
#include "GanzfeldTestPanel.h"
#include "LumoAbgleich.h"
#include "StimulatorFixture.h"

namespace lumocal::test {

// The stimulator test panel on its own, beside a simulated bench, with a stimulator
// object and an engine (not started) for its intensity lists.
class ConsolePanelFixture : public StimulatorFixture {
protected:
    void SetUp() override
    {
        StimulatorFixture::SetUp();
        FEngine = CreateEngine<TLumoCalibThread>(true);
        FPanel = std::make_unique<TGanzfeldTestPanel>(nullptr);
        FPanel->SetStimulator(FComm.get());
        FPanel->SetEngine(FEngine.get());
        FPanel->show();
    }

    void TearDown() override
    {
        FPanel.reset();
        FEngine.reset();
        StimulatorFixture::TearDown();
    }

    // Connects the stimulator as the station does and fills the light list.
    sim::TSimStimulator& Connect(const sim::TStimulatorModel& model = sim::TStimulatorModel::K722())
    {
        auto& stim = AddStimulator(QStringLiteral("COM12"), model);
        FComm->OpenK720();
        EXPECT_TRUE(FComm->Active());
        FComm->SetAutoSendValue(true);
        FEngine->SetK720Comm(FComm.get());
        FPanel->LightListAction()->Execute();
        stim.ClearReceived();
        return stim;
    }

    template <class T = QWidget> T* Find(const char* name) const
    {
        T* found = FPanel->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QStringList Items(const char* combo) const
    {
        QStringList items;
        const auto* box = Find<QComboBox>(combo);
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }

    // Chooses the first item starting with text, as typing on the closed box does.
    void Choose(const char* combo, const QString& text) { QTest::keyClicks(Find<QComboBox>(combo), text); }

    // Clicks a button once its action lets it; false when it stays disabled.
    bool Click(const char* button)
    {
        auto* b = Find<QAbstractButton>(button);
        if (!WaitFor([b] { return b->isEnabled(); }, 2000))
            return false;
        QTest::mouseClick(b, Qt::LeftButton);
        return true;
    }

    TAction* Action(const char* name) const { return Find<TAction>(name); }

    TEngineOwner<TLumoCalibThread> FEngine;
    std::unique_ptr<TGanzfeldTestPanel> FPanel;
};

} // namespace lumocal::test
