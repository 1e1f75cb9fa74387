// Starts one background transfer job of many files in a job folder and
// ends without running it: the program that the job tests kill at each of
// its write points. Arguments: the job folder and the number of files.
#include "common/bgxfer/xr_bgxfer.h"
#include "common/fsm/xr_fsm.h"
#include "common/os/xr_eventloop.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string folder = argv[1];
    const int count = std::atoi(argv[2]);
    XrEventLoop loop;
    XrFsm fsm;
    XrBgxferService* service = XrBgxferService::create(&fsm, &loop, XrString(folder.c_str()));
    if (service == nullptr || !service->init())
        return 1;
    XrBgxferJob* job = service->create_job(5);
    if (job == nullptr)
        return 1;
    for (int k = 0; k < count; ++k) {
        const std::string name = "file" + std::to_string(k) + ".dat";
        if (!job->add_file(XrString(("http://127.0.0.1:9/" + name).c_str()),
                           XrString((folder + "/../target/" + name).c_str()), 1000 + k))
            return 1;
    }
    job->start();
    std::fflush(nullptr);
    // As a program that is ended now: nothing is tidied.
    ::_exit(job->get_status() == XrBgxferJob::Running ? 0 : 1);
}
