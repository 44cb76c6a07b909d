#pragma once

namespace TubeTableData
{

/** Plate voltages of the two triode characteristics at grid voltages -5 V to +5 V in 5 mV steps. */
extern const float kPlateVoltage0[2001];
extern const float kPlateVoltage1[2001];

} // namespace TubeTableData
