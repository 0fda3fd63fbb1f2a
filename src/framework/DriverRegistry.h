#pragma once
// The two process-wide tables: driver classes by name and open devices by handle.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/TaxFreeDevice.h"

namespace vrtf {

class DriverRegistry {
 public:
  DriverRegistry() = default;
  // Destroys every device still open.
  ~DriverRegistry();
  DriverRegistry(const DriverRegistry&) = delete;
  DriverRegistry& operator=(const DriverRegistry&) = delete;

  void RegisterDriver(const std::string& aName, kTaxFreeClass aClass);
  void UnregisterDriver(const std::string& aName);
  // Exact, case-sensitive lookup; null when no class is registered under the name.
  kTaxFreeClass FindDriver(const std::string& aName) const;

  // The device that serves the request: found by its handle, or (without a handle and when
  // allowed) constructed from the request's driver and registered under a fresh handle.
  kTaxFreeDevice& FindOrCreateDevice(kTaxFreeHandler& aHandler, bool aAllowCreate);
  // Removes the entry, which destroys the device.
  void RemoveDevice(int32_t aHandle);
  void DestroyAllDevices();

  size_t DeviceCount() const { return Devices.size(); }
  int32_t LastDeviceHandle() const { return fLastDeviceHandle; }

  std::map<std::string, kTaxFreeClass> DriverClasses;
  std::map<int32_t, std::unique_ptr<kTaxFreeDevice>> Devices;

 private:
  int32_t fLastDeviceHandle = 0;
};

}  // namespace vrtf
