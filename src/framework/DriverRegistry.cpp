/*
 * Keeps the driver classes by name and the open devices by handle, and resolves each request to
 * its device. A positive handle in the request selects an open device. Without one, and when
 * creation is allowed, the class registered under the request's driver builds a device, which gets
 * the next handle. The destructor removes every device still open.
 */
#include "framework/DriverRegistry.h"

#include <limits>

#include "base/VrError.h"

namespace vrtf {

DriverRegistry::~DriverRegistry() { DestroyAllDevices(); }

void DriverRegistry::RegisterDriver(const std::string& aName, kTaxFreeClass aClass) { DriverClasses[aName] = aClass; }

void DriverRegistry::UnregisterDriver(const std::string& aName) { DriverClasses.erase(aName); }

kTaxFreeClass DriverRegistry::FindDriver(const std::string& aName) const {
  auto found = DriverClasses.find(aName);
  return found == DriverClasses.end() ? nullptr : found->second;
}

kTaxFreeDevice& DriverRegistry::FindOrCreateDevice(kTaxFreeHandler& aHandler, bool aAllowCreate) {
  int32_t handle = aHandler.DeviceHandle();
  // Only a positive handle addresses an existing device; 0 or a negative one falls through to
  // creation.
  if (handle > 0) {
    auto found = Devices.find(handle);
    if (found == Devices.end()) throw VrError("Device Handle not found");
    return *found->second;
  }
  if (!aAllowCreate) throw VrError("TaxFree Device has not previously opened");
  kTaxFreeClass driverClass = FindDriver(aHandler.Driver());
  if (!driverClass) throw VrError("TaxFree Driver [" + aHandler.Driver() + "] not registered.");
  // Handles are never reused while the library stays loaded.
  if (fLastDeviceHandle == std::numeric_limits<int32_t>::max()) throw VrError("No more device handles available");
  std::unique_ptr<kTaxFreeDevice> device = driverClass(aHandler);
  // Handles count up from 1: after two opens the next device gets 3, even if both earlier devices
  // were removed.
  device->SetHandle(++fLastDeviceHandle);
  kTaxFreeDevice& created = *device;
  Devices.emplace(fLastDeviceHandle, std::move(device));
  return created;
}

void DriverRegistry::RemoveDevice(int32_t aHandle) { Devices.erase(aHandle); }

void DriverRegistry::DestroyAllDevices() {
  // Destroy one by one, so a device's destructor never sees a half-torn table.
  while (!Devices.empty()) {
    std::unique_ptr<kTaxFreeDevice> device = std::move(Devices.begin()->second);
    Devices.erase(Devices.begin());
    device.reset();
  }
}

}  // namespace vrtf
