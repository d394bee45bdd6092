// Helper for tst_qnvsimctl: a plain program (no Qt application object) that opens the box on
// the real clock, takes the handset off hook, records channel 0 into the file named by its
// argument and then waits to be killed.

#include "telbox/Simulator.h"
#include "telbox/qnviccub.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc != 2 || QNV_OpenDevice(ODT_LBRIDGE, 0, nullptr) < 1)
        return 2;
    qnvsim::Simulator::command(QStringLiteral("pickup 0"));
    if (QNV_RecordFile(0, QNV_RECORD_FILE_START, BRI_WAV_FORMAT_DEFAULT, 0, argv[1]) < 1)
        return 1;
    std::printf("recording\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
