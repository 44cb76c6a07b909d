#include "models/AnalogModels.h"
#include "models/FirstOrderFilter.h"
#include "models/TubeStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kEntries = 2001;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const float* Table(int index)
{
    return tubeTables[index]->plateVoltage;
}

// The first-order pole of the plug-in's corner rule, computed here on its own.
double RulePole(double cornerHz, double rateHz)
{
    const float quotient = static_cast<float>(cornerHz) / static_cast<float>(rateHz);
    return std::pow(2.718281828459045, static_cast<double>(quotient) * -6.283185307179586);
}

struct Row
{
    int32_t entry;
    float table0;
    float table1;
};

// Measured plate voltages of both characteristics.
const Row kRows[] = {
    {0, 338.49683f, 338.49683f},
    {100, 335.56296f, 335.56296f},
    {200, 328.7715f, 328.7715f},
    {300, 316.47702f, 316.47702f},
    {400, 298.4279f, 298.4279f},
    {500, 275.3536f, 275.3536f},
    {600, 248.18091f, 248.18097f},
    {700, 217.72832f, 217.7318f},
    {758, 198.8545f, 198.88869f},
    {759, 198.52261f, 198.55815f},
    {800, 184.76782f, 184.94138f},
    {900, 152.35188f, 156.05356f},
    {1000, 133.59596f, 142.27621f},
    {1100, 125.39969f, 135.69664f},
    {1200, 120.67628f, 131.61165f},
    {1300, 117.42684f, 128.68948f},
    {1400, 114.967896f, 126.42663f},
    {1500, 112.99665f, 124.58502f},
    {1600, 111.35465f, 123.03467f},
    {1700, 109.94923f, 121.697205f},
    {1800, 108.72168f, 120.52191f},
    {1900, 107.63261f, 119.47416f},
    {2000, 106.65429f, 118.529236f},
};

double GridAt(double entry)
{
    return -5.0 + entry / 200.0;
}

TEST(TubeTables, AreRegisteredWithTheirGridAndCutoffs)
{
    const float cutoffs[2] = {18264.86328125f, 4424.04296875f};
    for (int index = 0; index < kTubeTableCount; ++index)
    {
        SCOPED_TRACE(index);
        ASSERT_NE(tubeTables[index], nullptr);
        EXPECT_EQ(tubeTables[index]->gridMin, -5.0f);
        EXPECT_EQ(tubeTables[index]->gridMax, 5.0f);
        EXPECT_EQ(tubeTables[index]->gridScale, 200.0f);
        EXPECT_EQ(tubeTables[index]->count, kEntries);
        EXPECT_EQ(tubeTables[index]->gridCutoffHz, cutoffs[index]);
        ASSERT_NE(tubeTables[index]->plateVoltage, nullptr);
    }

    const TubeTable* before[2] = {tubeTables[0], tubeTables[1]};
    const std::vector<float> first(Table(0), Table(0) + kEntries);
    RegisterTubeTables();
    EXPECT_EQ(tubeTables[0], before[0]);
    EXPECT_EQ(tubeTables[1], before[1]);
    EXPECT_EQ(std::vector<float>(Table(0), Table(0) + kEntries), first);
}

TEST(TubeTables, FallStrictlyThroughTheMeasuredRows)
{
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.entry);
        EXPECT_EQ(Table(0)[row.entry], row.table0);
        EXPECT_EQ(Table(1)[row.entry], row.table1);
    }
    for (int index = 0; index < kTubeTableCount; ++index)
    {
        for (int32_t i = 1; i < kEntries; ++i)
        {
            ASSERT_LT(Table(index)[i], Table(index)[i - 1]) << "table " << index << " entry " << i;
        }
    }
}

TEST(TubeTables, AgreeBelowTheKneeAndSplitAboveIt)
{
    const float* t0 = Table(0);
    const float* t1 = Table(1);
    for (int32_t i = 0; i < kEntries; ++i)
    {
        SCOPED_TRACE(i);
        if (i <= 531)
        {
            ASSERT_EQ(t1[i], t0[i]);
            continue;
        }
        // From entry 532 on the curves part: table 1 lies above table 0 at every entry.
        ASSERT_GT(t1[i], t0[i]);
        if (i <= 611)
        {
            ASSERT_NEAR(t1[i], t0[i], 1e-4);
        }
        if (i >= 786)
        {
            ASSERT_GT(static_cast<double>(t1[i]) - t0[i], 0.1);
        }
    }
}

TEST(TubeTables, AreSmoothCurvesRatherThanPolylines)
{
    // Curvature over spans of ten entries: how much the curve bends on its own.
    constexpr int32_t kSpan = 10;
    for (int index = 0; index < kTubeTableCount; ++index)
    {
        SCOPED_TRACE(index);
        const float* t = Table(index);
        double largestCurvature = 0.0;
        for (int32_t i = kSpan; i < kEntries - kSpan; ++i)
        {
            const double wide = (static_cast<double>(t[i + kSpan]) - 2.0 * t[i] + t[i - kSpan]) / (kSpan * kSpan);
            largestCurvature = std::max(largestCurvature, std::fabs(wide));
        }
        // The steepest slope is about 0.35 V per entry; the slope may change by far less per step.
        EXPECT_LT(largestCurvature, 0.005);
        for (int32_t i = 1; i < kEntries - 1; ++i)
        {
            const double second = static_cast<double>(t[i + 1]) - 2.0 * t[i] + t[i - 1];
            // A kink (a straight line joining the rows) bends by its whole slope change in one step,
            // about ten times what the ten-entry curvature shows there.
            ASSERT_LT(std::fabs(second), 1.5 * largestCurvature) << "entry " << i;
        }
    }
}

struct LookupCase
{
    const char* name;
    int table;
    double grid;
    double expected;
    double tolerance;
};

std::vector<LookupCase> LookupCases()
{
    const float* t0 = Table(0);
    const float* t1 = Table(1);
    std::vector<LookupCase> cases = {
        {"GridMinIsEntry0", 0, -5.0, t0[0], 0.0},
        {"GridMaxIsEntry2000", 0, 5.0, t0[2000], 0.0},
        {"AboveGridMaxHolds", 0, 5.3, t0[2000], 0.0},
        {"HugeGridHolds", 1, 1e300, t1[2000], 0.0},
        {"PlusInfinityHolds", 0, kInf, t0[2000], 0.0},
        {"MinusInfinityIsEntry0", 0, -kInf, t0[0], 0.0},
        {"NaNIsEntry0", 1, kNaN, t1[0], 0.0},
        {"HugeNegativeIsEntry0", 0, -1e300, t0[0], 0.0},
        // Half an entry below the grid the first segment is extended: 1.5 t[0] - 0.5 t[1].
        {"HalfEntryBelowExtends", 0, -5.0025, 1.5 * t0[0] - 0.5 * t0[1], 1e-9},
        {"HalfEntryBelowIsAbout338_505", 0, -5.0025, 338.505, 0.001},
        // The double nearest -5.005 lies a hair above one entry below the grid (-0.99999999999998
        // entries), so it still takes the extended segment's end: 2 t[0] - t[1].
        {"NearestDoubleToMinus5_005", 0, -5.005, 2.0 * t0[0] - t0[1], 1e-9},
        {"JustBelowOneEntryIsEntry0", 0, -5.0050001, t0[0], 0.0},
        {"WellBelowIsEntry0", 1, -6.0, t1[0], 0.0},
        // Midway between entries the result is the mean of the two.
        {"MidwayAt758_5Table0", 0, GridAt(758.5), 0.5 * (static_cast<double>(t0[758]) + t0[759]), 1e-9},
        {"MidwayAt758_5Table1", 1, GridAt(758.5), 0.5 * (static_cast<double>(t1[758]) + t1[759]), 1e-9},
        {"MidwayAt1999_5", 0, GridAt(1999.5), 0.5 * (static_cast<double>(t0[1999]) + t0[2000]), 1e-9},
        {"MidwayAt0_5", 1, GridAt(0.5), 0.5 * (static_cast<double>(t1[0]) + t1[1]), 1e-9},
        // A quarter of the way: 0.75 t[i] + 0.25 t[i + 1].
        {"QuarterAt900_25", 1, GridAt(900.25), 0.75 * t1[900] + 0.25 * static_cast<double>(t1[901]), 1e-9},
        // The stage's bias point: entry position 758.8548.
        {"OperatingPoint", 0, -1.205726, 198.571, 0.001},
    };
    for (const Row& row : kRows)
    {
        cases.push_back({"MeasuredRowTable0", 0, GridAt(row.entry), row.table0, 1e-9});
        cases.push_back({"MeasuredRowTable1", 1, GridAt(row.entry), row.table1, 1e-9});
    }
    return cases;
}

TEST(PlateVoltageAt, InterpolatesClampsAndExtendsTheFirstSegment)
{
    for (const LookupCase& c : LookupCases())
    {
        SCOPED_TRACE(testing::Message() << c.name << " grid " << c.grid);
        const double result = PlateVoltageAt(*tubeTables[c.table], c.grid);
        if (c.tolerance == 0.0)
        {
            EXPECT_EQ(result, c.expected);
        }
        else
        {
            EXPECT_NEAR(result, c.expected, c.tolerance);
        }
    }
}

// One stage sample as the plate circuit works it out: grid low-pass, bias, table, plate offset,
// plate high-pass, scaled to the supply and inverted.
struct ReferenceStage
{
    double gridIn = 0.0;
    double gridOut = 0.0;
    double plateIn = 0.0;
    double plateOut = 0.0;

    double Tick(const TubeStage& s, double x)
    {
        const double in = x + 1e-23;
        const double lowPassed = (s.gridLowPass.a0 * in + s.gridLowPass.a1 * gridIn) + s.gridLowPass.b1 * gridOut;
        gridIn = in;
        gridOut = lowPassed;
        const double plate = PlateVoltageAt(*tubeTables[s.tableIndex], lowPassed - s.biasVoltage);
        const double deviation = ((s.plateResistance / s.cathodeResistance) * s.biasVoltage - s.supplyVoltage) + plate;
        const double hpIn = deviation + 1e-23;
        const double highPassed = (s.plateHighPass.a0 * hpIn + s.plateHighPass.a1 * plateIn) + s.plateHighPass.b1 * plateOut;
        plateIn = hpIn;
        plateOut = highPassed;
        return (highPassed / s.supplyVoltage) * -6.018662628995521;
    }
};

TEST(TubeStage, TickFollowsTheStageEquations)
{
    struct Setting
    {
        const char* name;
        int32_t rate;
        int32_t table;
        double plateResistance;
        double cathodeResistance;
        double bias;
        double supply;
    };
    const Setting settings[] = {
        {"ConstructionValues", 44100, 0, 100000.0, 2700.0, 2.5, 250.0},
        {"OperatingValuesTable1", 96000, 1, 100000.0, 820.0, 1.205726, 350.0},
    };
    for (const Setting& setting : settings)
    {
        SCOPED_TRACE(setting.name);
        TubeStage stage;
        stage.SetStageRate(setting.rate);
        stage.SelectTable(setting.table);
        stage.plateResistance = setting.plateResistance;
        stage.cathodeResistance = setting.cathodeResistance;
        stage.biasVoltage = setting.bias;
        stage.supplyVoltage = setting.supply;

        ReferenceStage reference;
        for (int n = 0; n < 3000; ++n)
        {
            // Sweeps the grid past both ends of the table.
            const double x = 9.0 * std::sin(0.0021 * n) + 0.3 * std::sin(0.77 * n);
            const double expected = reference.Tick(stage, x);
            ASSERT_EQ(stage.TubeStageTick(x), expected) << "sample " << n;
        }
    }
}

// An AnalogModels prepared the way the plug-in's reset does it.
void Prepare(AnalogModels& models, int32_t rate)
{
    models.SetSampleRate(rate);
    models.SetOversampling(1);
}

// Every value and memory of a stage, so two stages can be compared bit for bit.
std::vector<double> StageState(const TubeStage& stage)
{
    std::vector<double> v = {static_cast<double>(stage.tableIndex), static_cast<double>(stage.stageRate),
                             static_cast<double>(stage.plateHighPassHz), stage.supplyVoltage,
                             stage.cathodeResistance, stage.biasVoltage, stage.plateResistance, stage.gridCutoffHz};
    for (const FirstOrderFilter* f : {&stage.plateHighPass, &stage.gridLowPass})
    {
        v.insert(v.end(), {f->a0, f->a1, f->b1, f->previousInput[0], f->previousInput[1], f->previousOutput[0],
                           f->previousOutput[1]});
    }
    return v;
}

// Whatever ran before, a preparation leaves the stages as a second preparation at the same rate
// does: the first "Tube" samples after instantiation equal those after any later reset.
TEST(TubeStage, FirstPreparationLeavesTheStateOfALaterOne)
{
    for (int32_t rate : {44100, 48000, 96000, 192000, 8000})
    {
        SCOPED_TRACE(rate);
        AnalogModels twice;
        Prepare(twice, rate);
        Prepare(twice, rate);

        AnalogModels once;
        Prepare(once, rate);
        EXPECT_EQ(StageState(once.tubeLeft), StageState(twice.tubeLeft));
        EXPECT_EQ(StageState(once.tubeRight), StageState(twice.tubeRight));

        // Another rate first, and a stage driven hard before the reset.
        AnalogModels driven;
        Prepare(driven, rate == 44100 ? 96000 : 44100);
        for (int n = 0; n < 1000; ++n)
        {
            driven.tubeLeft.TubeStageTick(3.0);
            driven.tubeRight.TubeStageTick(-3.0);
        }
        Prepare(driven, rate);
        EXPECT_EQ(StageState(driven.tubeLeft), StageState(twice.tubeLeft));
        EXPECT_EQ(StageState(driven.tubeRight), StageState(twice.tubeRight));
    }
}

// The plate high-pass (10 Hz) needs a fixed time, not a fixed count of samples, to lose the
// quiescent offset of about -4.389 V: the stage starts silent at every rate.
TEST(TubeStage, PreparationStartsSettledAtEveryRate)
{
    for (int32_t rate : {44100, 48000, 88200, 96000, 176400, 192000})
    {
        SCOPED_TRACE(rate);
        AnalogModels models;
        Prepare(models, rate);
        for (TubeStage* stage : {&models.tubeLeft, &models.tubeRight})
        {
            for (int n = 0; n < 100; ++n)
            {
                // 1e-5 at the stage is -82 dBFS after 18 dB of headroom, below the hiss.
                ASSERT_NEAR(stage->TubeStageTick(0.0), 0.0, 1e-5) << "sample " << n;
            }
        }
    }
}

TEST(TubeStage, OutputFollowsTheSignOfTheInput)
{
    for (double step : {0.001, 0.2, 3.0, 1000.0, -0.001, -0.2, -3.0, -1000.0})
    {
        SCOPED_TRACE(step);
        AnalogModels models;
        Prepare(models, 44100);
        Prepare(models, 44100);
        TubeStage& stage = models.tubeLeft;
        for (int n = 0; n < 2000; ++n)
        {
            const double y = stage.TubeStageTick(step);
            ASSERT_GT(y * step, 0.0) << "sample " << n;
        }
    }
}

TEST(TubeStage, SmallSignalGainMatchesTheTableSlope)
{
    AnalogModels models;
    Prepare(models, 44100);
    Prepare(models, 44100);
    TubeStage& stage = models.tubeLeft;

    // Table 0 falls 0.33189 V per 5 mV step at the bias point: -66.378 V per grid volt; the
    // stage refers that to the 350 V supply and applies 15.59 dB with inversion.
    const double slope = (static_cast<double>(Table(0)[759]) - Table(0)[758]) * 200.0;
    const double w = 2.0 * kPi * 1000.0 / 44100.0;
    const double e = RulePole(18264.86328125, 44100.0);
    const double gridLowPass = (1.0 - e) / std::abs(1.0 - e * std::polar(1.0, -w));
    const double expected = -slope / 350.0 * 6.018662628995521 * gridLowPass;
    EXPECT_NEAR(-slope / 350.0 * 6.018662628995521, 1.14, 0.005);

    // 1 kHz at 1 mV; the last 4410 samples hold exactly 100 periods.
    constexpr int kSettle = 8820;
    constexpr int kMeasure = 4410;
    double inPhase = 0.0;
    double quadrature = 0.0;
    for (int n = 0; n < kSettle + kMeasure; ++n)
    {
        const double y = stage.TubeStageTick(1e-3 * std::sin(w * n));
        if (n >= kSettle)
        {
            inPhase += y * std::sin(w * n);
            quadrature += y * std::cos(w * n);
        }
    }
    const double gain = std::hypot(inPhase, quadrature) * 2.0 / kMeasure / 1e-3;
    EXPECT_NEAR(gain, expected, 0.01 * expected);
    EXPECT_NEAR(gain, 1.14, 0.02);
    // Non-inverting overall: the output is in phase with the input.
    EXPECT_GT(inPhase, 0.0);
}

TEST(TubeStage, SetPlateHighPassTruncatesAndKeepsMemories)
{
    struct Case
    {
        double hz;
        int32_t stored;
    };
    const Case cases[] = {{10.0, 10}, {12.9, 12}, {0.99, 0}, {-3.7, -3}, {20000.5, 20000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hz);
        TubeStage stage;
        stage.SetStageRate(48000);
        for (int n = 0; n < 50; ++n)
        {
            stage.TubeStageTick(0.5);
        }
        const FirstOrderFilter plateBefore = stage.plateHighPass;
        const FirstOrderFilter gridBefore = stage.gridLowPass;

        stage.SetPlateHighPass(c.hz);
        EXPECT_EQ(stage.plateHighPassHz, c.stored);
        // The coefficients use the corner as given, not the stored whole number.
        const double e = RulePole(c.hz, 48000.0);
        EXPECT_EQ(stage.plateHighPass.a0, (1.0 + e) * 0.5);
        EXPECT_EQ(stage.plateHighPass.a1, (1.0 + e) * -0.5);
        EXPECT_EQ(stage.plateHighPass.b1, e);
        EXPECT_EQ(stage.plateHighPass.previousInput[0], plateBefore.previousInput[0]);
        EXPECT_EQ(stage.plateHighPass.previousOutput[0], plateBefore.previousOutput[0]);
        EXPECT_NE(stage.plateHighPass.previousOutput[0], 0.0);
        EXPECT_EQ(stage.gridLowPass.previousOutput[0], gridBefore.previousOutput[0]);
        EXPECT_EQ(stage.gridLowPass.b1, gridBefore.b1);
    }
}

TEST(TubeStage, SelectTableTakesTheCutoffAndIgnoresBadIndices)
{
    TubeStage stage;
    stage.SetStageRate(48000);
    stage.SelectTable(1);
    EXPECT_EQ(stage.tableIndex, 1);
    EXPECT_EQ(stage.gridCutoffHz, 4424.04296875);
    EXPECT_EQ(stage.gridLowPass.a0, 1.0 - RulePole(4424.04296875, 48000.0));
    EXPECT_EQ(stage.gridLowPass.b1, RulePole(4424.04296875, 48000.0));
    for (int n = 0; n < 20; ++n)
    {
        stage.TubeStageTick(0.25);
    }
    const double gridMemory = stage.gridLowPass.previousOutput[0];
    ASSERT_NE(gridMemory, 0.0);

    for (int32_t bad : {2, -1, 1000, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()})
    {
        SCOPED_TRACE(bad);
        stage.SelectTable(bad);
        EXPECT_EQ(stage.tableIndex, 1);
        EXPECT_EQ(stage.gridCutoffHz, 4424.04296875);
        EXPECT_EQ(stage.gridLowPass.b1, RulePole(4424.04296875, 48000.0));
        EXPECT_EQ(stage.gridLowPass.previousOutput[0], gridMemory);
    }

    // A valid selection clears the grid memory.
    stage.SelectTable(0);
    EXPECT_EQ(stage.gridCutoffHz, 18264.86328125);
    EXPECT_EQ(stage.gridLowPass.previousOutput[0], 0.0);
    EXPECT_EQ(stage.gridLowPass.previousInput[0], 0.0);
}

} // namespace
