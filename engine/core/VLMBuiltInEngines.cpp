// The makers of the core's own engines, MEMORY and TEMP, for the database data factory.
#include "engine/core/VLMDatabaseDataFactory.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/core/VLMTempEngine.h"

void VLMRegisterBuiltInEngines() {
  if (!VLMDatabaseDataFactoryFor(TVLMEngineKind::Memory)) {
    VLMRegisterDatabaseDataFactory(TVLMEngineKind::Memory, [](const TVLMBaseSession*) {
      return std::make_unique<TVLMMemoryDatabaseData>();
    });
  }
  if (!VLMDatabaseDataFactoryFor(TVLMEngineKind::Temporary)) {
    VLMRegisterDatabaseDataFactory(TVLMEngineKind::Temporary, [](const TVLMBaseSession*) {
      return std::make_unique<TVLMTemporaryDatabaseData>();
    });
  }
}
