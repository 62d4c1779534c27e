// The connection parameters of the client/server mode: what the database component's
// connection group hands to the engine. The local engine never reads them; they exist so that
// the component's settings have an engine record to be copied into. Defaults are the
// connection group's, except the remote address and database name, which the group supplies.
#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMRecords.h"

// Timing and sizing of the client's network traffic; times in milliseconds.
struct TVLMClientNetworkSettings {
  int32_t PacketSize = 8192;  // bytes, 128 to 65507
  int32_t MaxThreadCount = 100;
  bool ConnectionParamsTunning = false;
  int32_t TestPacketCount = 8;
  int32_t DisconnectRetryCount = 12;
  int32_t DisconnectDelay = 300;
  int32_t ConnectRetryCount = 20;
  int32_t ConnectDelay = 500;
  int32_t StartReceiveTimeOut = 60000;
  int32_t ReceiveTimeOut = 600000;
  int32_t ReceiveSleep = 1;
  int32_t MinSendTimeOut = 10000;
  int32_t SendTimeOut = 180000;
  int32_t WaitForSendSleep = 0;
  int32_t ResendDelay = 300;
  int32_t RequestDelay = 300;
  int32_t WaitForTimeOut = 120000;
  int32_t ThreadsTerminateDelay = 30000;
};

// One connection to a database server. CryptoInfo wipes its key material when the record is
// destroyed (VLMRecords.h).
struct TVLMConnectParams {
  std::string RemoteHost;
  int32_t RemotePort = 12007;
  int32_t LocalPort = 12008;
  std::string DatabaseName;
  TVLMCompressionAlgorithm CompressionAlgorithm = acaNone;
  uint8_t CompressionMode = 1;  // compression level
  TVLMCryptoInfo CryptoInfo;
  int32_t ServerID = 0;
  TVLMClientNetworkSettings NetworkSettings;
};
