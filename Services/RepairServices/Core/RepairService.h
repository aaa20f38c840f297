#pragma once
// Shared start of the four repair services: each main() names its service and hands over here.
// The process serves the connection on descriptor 3 and ends when the application closes it.

int runRepairService(int argc, char* argv[], const char* serviceName);
