#include "interface/Library.h"

namespace vrtf {

void RegisterBuiltInDrivers(DriverRegistry& aRegistry) {
  (void)aRegistry;  // the Global Blue driver registers here once it lands
}

}  // namespace vrtf
