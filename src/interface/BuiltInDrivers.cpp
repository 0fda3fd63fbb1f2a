/*
 * Registers the single built-in driver name with the constructor for its device type.
 */
#include "interface/Library.h"

#include "globalblue/GlobalBlueDriver.h"

namespace vrtf {

void RegisterBuiltInDrivers(DriverRegistry& aRegistry) {
  aRegistry.RegisterDriver("VRTF_GLOBALBLUE_20", &ConstructDevice<kTaxFree_GLOBALBLUE>);
}

}  // namespace vrtf
