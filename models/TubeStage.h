#pragma once

#include "filters/StereoPair.h"
#include "models/FirstOrderFilter.h"

#include <cstdint>

/** A triode characteristic: plate voltage at `count` grid voltages from `gridMin` on,
    `gridScale` entries per volt. Read-only data shared by every instance. */
struct TubeTable
{
    float gridMin;
    float gridMax;
    float gridScale;
    int32_t count;
    float gridCutoffHz;
    const float* plateVoltage;
};

constexpr int kTubeTableCount = 2;

/** The registered tables, by index. Filled before any instance exists and read-only afterwards. */
extern const TubeTable* tubeTables[kTubeTableCount];

/** Fills `tubeTables`. The tables are registered at load already; calling it again changes nothing. */
void RegisterTubeTables();

/** Plate voltage at entry position `pos` (entries counted from `gridMin`), interpolated linearly
    between entries. Beyond the last entry it holds the last; below the first it extends the first
    segment down to one entry's width, then holds the first. NaN gives the first entry. */
inline double PlateVoltageAtPosition(const TubeTable& table, double pos)
{
    // Clamp before converting to an integer, so NaN and huge positions never reach the conversion.
    if (!(pos > -1.0))
    {
        return table.plateVoltage[0];
    }
    if (pos >= static_cast<double>(table.count - 1))
    {
        return table.plateVoltage[table.count - 1];
    }
    const int32_t i = static_cast<int32_t>(pos);
    const double fr = pos - i;
    return static_cast<double>(table.plateVoltage[i + 1]) * fr + (1.0 - fr) * static_cast<double>(table.plateVoltage[i]);
}

/** The entry position of `grid` volts in `table`. */
inline double TablePosition(const TubeTable& table, double grid)
{
    return static_cast<double>(table.gridScale) * (grid - static_cast<double>(table.gridMin));
}

/** Plate voltage at `grid` volts (see PlateVoltageAtPosition); NaN and infinities give an end entry. */
inline double PlateVoltageAt(const TubeTable& table, double grid)
{
    return PlateVoltageAtPosition(table, TablePosition(table, grid));
}

/** One channel of the "Tube" model: grid low-pass, table lookup, plate high-pass. */
struct TubeStage
{
    // Keeps the stage's recursive filters out of subnormal numbers during silence.
    static constexpr double kAntiDenormal = 1e-23;
    // The stage's gain of 15.59 dB, negated to undo the triode's inversion.
    static constexpr double kOutputGain = -6.018662628995521;

    int32_t tableIndex = 0;
    int32_t stageRate = 44100;
    int32_t plateHighPassHz = 5;
    double supplyVoltage = 250.0;
    double cathodeResistance = 2700.0;
    double biasVoltage = 2.5;
    double plateResistance = 100000.0;
    double gridCutoffHz = 1000.0;
    FirstOrderFilter plateHighPass;
    FirstOrderFilter gridLowPass;

    /** Sets the rate and recomputes both filters for it, clearing their memories. */
    void SetStageRate(int32_t rate);

    /** Selects table `index`, takes its grid cut-off and recomputes the grid low-pass, clearing
        its memory. An index that names no table is ignored. */
    void SelectTable(int32_t index);

    /** Runs silence through the stage for about 0.17 s (8192 samples per started 48 kHz of the
        rate, at most 16 times) so the filters settle where the settings put them. */
    void SettleStage();

    /** Plate high-pass corner; its memories stay. */
    void SetPlateHighPass(double hz);

    /** One sample through the stage; audio thread, no allocation. */
    double TubeStageTick(double x) noexcept;
};

/** The stages of both channels, one per side of a stereo pair, kept in registers for a per-frame
    loop: construct at the start of a block, Step() once per frame, Store() after the last. Each
    side gives the bits TubeStageTick gives on its stage. The stages' settings must not change in
    between. Audio thread; no allocation. */
class TubePairStep
{
public:
    TubePairStep(TubeStage& leftStage, TubeStage& rightStage)
        : leftTable(*tubeTables[leftStage.tableIndex]), rightTable(*tubeTables[rightStage.tableIndex]),
          gridLowPass(leftStage.gridLowPass, 0, rightStage.gridLowPass, 0),
          plateHighPass(leftStage.plateHighPass, 0, rightStage.plateHighPass, 0),
          bias(Dsp_old::StereoPair::Of(leftStage.biasVoltage, rightStage.biasVoltage)),
          offset(Dsp_old::StereoPair::Of(QuiescentOffset(leftStage), QuiescentOffset(rightStage))),
          supply(Dsp_old::StereoPair::Of(leftStage.supplyVoltage, rightStage.supplyVoltage)),
          gridScale(Dsp_old::StereoPair::Of(leftTable.gridScale, rightTable.gridScale)),
          gridMin(Dsp_old::StereoPair::Of(leftTable.gridMin, rightTable.gridMin)),
          lastPos(Dsp_old::StereoPair::Both(0.0)), lastPlate(Lookup(lastPos))
    {
    }

    Dsp_old::StereoPair Step(Dsp_old::StereoPair x)
    {
        using Dsp_old::StereoPair;
        const StereoPair grid = gridLowPass.Step(x + StereoPair::Both(TubeStage::kAntiDenormal)) - bias;
        const StereoPair pos = gridScale * (grid - gridMin);
        // Silence holds the grid at its bias, where the last frame's lookup stands.
        if (!SameBits(pos, lastPos))
        {
            lastPos = pos;
            lastPlate = Lookup(pos);
        }
        const StereoPair w = plateHighPass.Step((offset + lastPlate) + StereoPair::Both(TubeStage::kAntiDenormal));
        return (w / supply) * StereoPair::Both(TubeStage::kOutputGain);
    }

    void Store() const
    {
        gridLowPass.Store();
        plateHighPass.Store();
    }

private:
    static double QuiescentOffset(const TubeStage& stage)
    {
        return (stage.plateResistance / stage.cathodeResistance) * stage.biasVoltage - stage.supplyVoltage;
    }

    Dsp_old::StereoPair Lookup(Dsp_old::StereoPair pos) const
    {
        return Dsp_old::StereoPair::Of(PlateVoltageAtPosition(leftTable, pos.Left()),
                                       PlateVoltageAtPosition(rightTable, pos.Right()));
    }

    const TubeTable& leftTable;
    const TubeTable& rightTable;
    FirstOrderPairStep gridLowPass;
    FirstOrderPairStep plateHighPass;
    Dsp_old::StereoPair bias;
    Dsp_old::StereoPair offset;
    Dsp_old::StereoPair supply;
    Dsp_old::StereoPair gridScale;
    Dsp_old::StereoPair gridMin;
    Dsp_old::StereoPair lastPos;
    Dsp_old::StereoPair lastPlate;
};
