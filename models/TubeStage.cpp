#include "models/TubeStage.h"

#include "models/TubeTableData.h"

#include <algorithm>

namespace
{

constexpr int32_t kEntries = 2001;
// Silence run per 48 kHz worth of rate while settling: about 0.17 s, long enough for the 10 Hz
// plate high-pass to lose the quiescent offset below the hiss.
constexpr int kSettleSamples = 8192;
constexpr int64_t kSettleRateStepHz = 48000;
// Rates far beyond any real one settle no longer than 768 kHz would, so a reset stays short.
constexpr int64_t kMaxSettleRuns = 16;

constexpr TubeTable kTable0{-5.0f, 5.0f, 200.0f, kEntries, 18264.86328125f, TubeTableData::kPlateVoltage0};
constexpr TubeTable kTable1{-5.0f, 5.0f, 200.0f, kEntries, 4424.04296875f, TubeTableData::kPlateVoltage1};

} // namespace

// Initialised data, so the tables are in place before any static constructor could use them.
const TubeTable* tubeTables[kTubeTableCount] = {&kTable0, &kTable1};

void RegisterTubeTables()
{
    tubeTables[0] = &kTable0;
    tubeTables[1] = &kTable1;
}

void TubeStage::SetStageRate(int32_t rate)
{
    stageRate = rate;
    gridLowPass.SetLowPass(gridCutoffHz, stageRate);
    gridLowPass.ClearMemories();
    plateHighPass.SetHighPass(plateHighPassHz, stageRate);
    plateHighPass.ClearMemories();
}

void TubeStage::SelectTable(int32_t index)
{
    if (index < 0 || index >= kTubeTableCount)
    {
        return;
    }
    tableIndex = index;
    gridCutoffHz = tubeTables[index]->gridCutoffHz;
    gridLowPass.SetLowPass(gridCutoffHz, stageRate);
    gridLowPass.ClearMemories();
}

void TubeStage::SettleStage()
{
    const int64_t runs = std::clamp((static_cast<int64_t>(stageRate) + kSettleRateStepHz - 1) / kSettleRateStepHz,
                                    int64_t{1}, kMaxSettleRuns);
    for (int64_t run = 0; run < runs; ++run)
    {
        for (int i = 0; i < kSettleSamples; ++i)
        {
            TubeStageTick(0.0);
        }
    }
}

void TubeStage::SetPlateHighPass(double hz)
{
    plateHighPassHz = static_cast<int32_t>(hz);
    plateHighPass.SetHighPass(hz, stageRate);
}

double TubeStage::TubeStageTick(double x) noexcept
{
    const double y = gridLowPass.Step(0, x + kAntiDenormal);
    const double grid = y - biasVoltage;
    const double p = PlateVoltageAt(*tubeTables[tableIndex], grid);
    double w = ((plateResistance / cathodeResistance) * biasVoltage - supplyVoltage) + p;
    w = plateHighPass.Step(0, w + kAntiDenormal);
    return (w / supplyVoltage) * kOutputGain;
}
