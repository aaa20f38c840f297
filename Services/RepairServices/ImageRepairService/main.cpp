#include "RepairService.h"

int main(int argc, char* argv[])
{
    return runRepairService(argc, argv, "ImageRepairService");
}
