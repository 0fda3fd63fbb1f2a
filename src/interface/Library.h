#pragma once
// What lives while the library is loaded: the application object, the driver registry with its
// device table, and the lock every export runs under.
#include <cstdint>

#include "VRTF_GLOBALBLUE_20.h"
#include "framework/DriverRegistry.h"
#include "interface/TaxFreeWrappers.h"

namespace vrtf {

// Load: the application object first, then the registry and the device table, then the built-in
// drivers. Unload: every open device, then the registry, then the application object last.
void LoadLibraryState();
void UnloadLibraryState();
// The registry of the loaded library; raises when the library is not loaded.
DriverRegistry& Registry();

// The call frame of the eight operation exports. Never throws; a null output pointer is never
// written through.
int16_t CallOperation(TaxFreeOperation aOperation, BSTR aRequest, BSTR* aOutput, BSTR* aError) noexcept;
// VERSION: the driver name in, "Version x - dd/mm/yyyy" out (null for an unknown driver). Always 0.
int16_t CallVersion(BSTR aDriverName, BSTR* aOutput, BSTR* aError) noexcept;

// Registers the drivers this library carries. Devices still open are destroyed when the library
// unloads, which may come after static objects have been destroyed: a driver's devices must not
// rely, in their destructors, on process-wide state that a static destructor tears down.
void RegisterBuiltInDrivers(DriverRegistry& aRegistry);

}  // namespace vrtf
