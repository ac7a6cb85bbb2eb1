#include "ModalBoxes.hpp"
#include "OwnBenchHealth.hpp"
#include "scripts/Recorder.hpp"
#include "support/LibraryPlan.hpp"
#include "support/ScpiClient.hpp"
#include "support/SimulatedStand.hpp"

#include "control/ControlController.hpp"
#include "control/ControlWidget.hpp"
#include "shell/NetworkServing.hpp"

#include <korvan/PlanWords.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSettings>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using korvan::sim::testing::ScpiClient;
using Words = std::vector<SimulatedStand::Word>;

namespace {

// The nine words the board got last, and a journal cleared for the next face.
Words last_plan(SimulatedStand& bench)
{
    const Words all = bench.written_words();
    bench.board().clear_journal();
    if (all.size() < korvan::PLAN_WORD_COUNT)
        return all;
    return Words(all.end() - static_cast<std::ptrdiff_t>(korvan::PLAN_WORD_COUNT), all.end());
}

korvan::PlanWords control_words_of(const Words& words)
{
    korvan::PlanWords current;
    for (std::size_t i = 0; i < korvan::PLAN_WORD_COUNT; ++i)
        current.*korvan::PLAN_ORDER[i].word = words[i].data;
    return current;
}

std::uint16_t served_port(const korvan::controller::NetworkServing& serving)
{
    const QString text = serving.status_text();
    const QString prefix = "Serving on 127.0.0.1:";
    EXPECT_TRUE(text.startsWith(prefix)) << text.toStdString();
    return static_cast<std::uint16_t>(
        text.mid(prefix.size(), text.indexOf(',') - prefix.size()).toUInt());
}

} // namespace

// One wanted Fvco from a 100 MHz reference divided by 4, each face starting from PRE 0: the
// Control tab's planner and "Set", korvan-serve's FREQuency over a socket, and s:program give
// the board the same nine words, the library planner's. The served and scripted plans keep the
// Control tab's control words: the server is given them, the script finds them in the image.
TEST(PlanFaces, EveryFaceProgramsTheSameWords)
{
    SimulatedStand bench;
    ModalBoxes boxes;
    OwnBenchHealth health;
    {
        QSettings settings;
        settings.remove("ControlForm");
        settings.beginGroup("ControlForm");
        settings.setValue("fref", 100.0);
        settings.setValue("r", 4);
        settings.setValue("ctr1_osel_", 3); // OUT shows the lock detector
    }
    korvan::gui::ControlWidget panel(new korvan::controller::Control, *health);
    panel.initialize();
    korvan::controller::NetworkServing serving;
    ASSERT_EQ(serving.start("127.0.0.1:0", "simulated"), QString());
    ScpiClient client(served_port(serving));
    ASSERT_TRUE(client.connected());
    Recorder recorder;
    korvan::script::ScriptEngine engine(recorder, recorder.events());
    TempFolder folder;

    for (const char* fvco : {"3012.345678", "2450.5", "2000", "3999.9"}) {
        SCOPED_TRACE(fvco);
        panel.findChild<QComboBox*>("ctr1_pre_")->setCurrentIndex(0);
        panel.findChild<QDoubleSpinBox*>("plan_fvco_")->setValue(std::stod(fvco));
        ASSERT_TRUE(panel.findChild<QCheckBox*>("plan_best_")->isChecked());
        auto* apply = panel.findChild<QPushButton*>("plan_apply_");
        ASSERT_TRUE(apply->isEnabled());
        QTest::mouseClick(apply, Qt::LeftButton);
        QTest::mouseClick(panel.findChild<QPushButton*>("set_button_"), Qt::LeftButton);
        const Words set = last_plan(bench);

        const korvan::PlanWords control = control_words_of(set);
        std::string command = "*RST;REF:FREQ 100MHz;REF:DIV 4";
        for (const auto& [name, word] : {std::pair{"ctr1", control.ctr1},
                                         {"ctr2", control.ctr2},
                                         {"ctr3", control.ctr3},
                                         {"prw", control.prw},
                                         {"pra", control.pra}})
            command += ";REG " + std::string(name) + "," + std::to_string(word);
        EXPECT_EQ(client.ask(command + ";FREQ " + fvco + " MHz;*OPC?"),
                  std::optional<std::string>("1"));
        EXPECT_EQ(client.ask("SYST:ERR?"), std::optional<std::string>("0,\"No error\""));
        const Words served = last_plan(bench);

        recorder.clear();
        const std::size_t runs = recorder.runs_ended();
        ASSERT_TRUE(engine.perform(folder.write(
            "program.lua", std::string("local s = Stand.new() assert(s:set_frequency(100))\n"
                                       "assert(s:program('") +
                               fvco + "', nil, {r = 4, pre = 0}))\n")));
        ASSERT_TRUE(recorder.wait_for_runs_ended(runs + 1));
        EXPECT_EQ(recorder.last_outcome(), korvan::script::RunOutcome::finished)
            << recorder.last_message();
        const Words scripted = last_plan(bench);

        EXPECT_EQ(set, plan_words_of(library_plan("100", 4, 0, fvco, ""), 4, control));
        EXPECT_EQ(served, set);
        EXPECT_EQ(scripted, set);
    }
    ASSERT_TRUE(engine.wait(Recorder::GENEROUS));
    EXPECT_EQ(bench.board().violations(), std::vector<std::string>{});
    EXPECT_TRUE(boxes.seen().empty());
    QSettings().remove("ControlForm");
}
