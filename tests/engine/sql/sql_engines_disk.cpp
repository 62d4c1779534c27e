// The disk engine joins the engine-parameterised suites of this binary: its test database is
// registered at static initialisation, before GoogleTest instantiates the suites.
#include "tests/engine/disk/DiskEngineDatabase.h"

namespace {

[[maybe_unused]] const bool kDiskEngineRegistered = (disk_test::RegisterDiskEngineDatabase(), true);

}  // namespace
