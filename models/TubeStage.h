#pragma once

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

/** Plate voltage at `grid` volts, interpolated linearly between entries. Beyond the last entry it
    holds the last; below the first it extends the first segment down to one entry's width, then
    holds the first. NaN and infinities give an end entry. */
double PlateVoltageAt(const TubeTable& table, double grid);

/** One channel of the "Tube" model: grid low-pass, table lookup, plate high-pass. */
struct TubeStage
{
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
