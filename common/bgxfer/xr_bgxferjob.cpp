/*
 * Carries a job through its files, one after another, as a cooperative thread. start() or load()
 * fills the pending list and sets the status; the thread then waits for one of the service's
 * transfer slots, keeps it for all its files and gives it back at the end. For each file it finds
 * the resume point, starts the HTTP transfer and sleeps while the callbacks append the body to the
 * target. Control files record each step on the disk, so load() can rebuild the job later. Calls
 * from outside change the status and wake the thread, which acts on it at its next step.
 */
#include "common/bgxfer/xr_bgxferimpl.h"
#include "common/config/xr_configuration.h"
#include "common/types/xr_datetime.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

int now_utc()
{
    XrDatetime t;
    t.set_now();
    return t.get_utc();
}

} // namespace

// Offsets must not go back between two start() calls, as the unsigned differences would wrap. From
// 0 in steps of 4 MiB: at 4 and at 8 MiB the new chunk is just sent on; at 12 MiB sent - waited is
// 8 MiB, more than the 4 MiB in flight, so the first 4 MiB are waited for and 8 to 12 MiB sent on.
XrBgxferWriteBack::Step XrBgxferWriteBack::advance(std::uint32_t offset)
{
    Step step;
    if (offset - sent < chunk_size)
        return step;
    constexpr std::uint32_t in_flight = chunk_size * (chunks - 1);
    if (sent - waited > in_flight) {
        step.wait_from = waited;
        step.wait_length = sent - in_flight - waited;
        waited = sent - in_flight;
    }
    step.send_from = sent;
    step.send_length = offset - sent;
    sent = offset;
    return step;
}

// The service counts the job from here until the destructor. The thread is runnable at once: a new
// job parks itself at its first step, a loaded one goes on from there.
XrBgxferJobImpl::XrBgxferJobImpl(XrBgxferServiceImpl* s, int i, int u)
    : XrFsmThread(s->get_scheduler(), "BgxferJob"), service(s), id(i), user_value(u), wait_queue(s->get_scheduler()), buffer(new BYTE[write_size])
{
    service->job_thread_started();
    activate();
}

XrBgxferJobImpl::~XrBgxferJobImpl()
{
    // The transfer is released, not deleted: its own thread may still have to end. It forgets its
    // client at once, so it makes no more calls into this job.
    if (transfer != nullptr)
        transfer->release();
    output.close();
    pending.delete_all();
    finished_files.delete_all();
    // Comes last, so that the service counts the job as gone after its transfer and files have
    // been let go.
    service->job_thread_ended();
}

bool XrBgxferJobImpl::add_file(const XrString& source, const XrString& target, int size)
{
    if (status != UnderConstruction)
        return false;
    std::unique_ptr<XrBgxferFile> file(new (std::nothrow) XrBgxferFile);
    if (file == nullptr)
        return false;
    file->source = source;
    file->target = target;
    file->size = size;
    // The index names the file's control files and must match the order in which load() reads
    // them, 0 up to the number of files.
    file->index = get_file_count();
    if (!pending.append(std::move(file)))
        return false;
    // One unknown size makes the total unknown for good: sizes 100, -1 and 50 give 100, -1 and -1.
    if (size < 0 || total < 0)
        total = -1;
    else
        total += size;
    return true;
}

// Must be called while the job is under construction; a second call, or one after cancel(), ends
// the program.
void XrBgxferJobImpl::start()
{
    if (status != UnderConstruction)
        std::abort(); // "status == UnderConstruction"
    // The file list goes to the disk unsynced and the start file after it,
    // synced: a job without its start file is deleted when the jobs are
    // loaded, so a job cut off here is absent at the next run, and one with
    // it is whole. One sync instead of two a file keeps the main loop free.
    bool ok = true;
    for (int k = 0; ok && k < pending.get_num_items(); ++k) {
        const XrBgxferFile* file = pending.get_item(k);
        ok = xr_bgxfer_write_control(service->file_control_path(id, file->index, L"info"), false,
                                     [file](XrConfiguration& info) {
                                         return info.set_string(L"source", file->source.c_str()) == XrConfiguration::OK &&
                                                info.set_string(L"target", file->target.c_str()) == XrConfiguration::OK &&
                                                info.set_int(L"size", file->size) == XrConfiguration::OK;
                                     });
    }
    start_time = now_utc();
    const int count = pending.get_num_items();
    ok = ok && xr_bgxfer_write_control(service->control_path(id, L"start"), true, [this, count](XrConfiguration& st) {
             return st.set_int(L"time", start_time) == XrConfiguration::OK &&
                    st.set_int(L"numfiles", count) == XrConfiguration::OK;
         });
    if (ok) {
        status = Running;
    } else {
        // A job that could not be recorded still has its thread woken: the start state sends it
        // straight to finish, where its end is stored and reported.
        error_message = XrString("Failed to access job control files.");
        status = Failed;
    }
    wake();
}

// The status changes before the transfer is cancelled, so that st_file_ended() sees a cancelled
// job and does not record the file as failed. If the thread wakes before the transfer has ended,
// the transferring state simply waits again.
void XrBgxferJobImpl::cancel()
{
    if (status != UnderConstruction && status != Running)
        return;
    status = Cancelled;
    if (transfer != nullptr)
        transfer->cancel();
    wake();
}

int XrBgxferJobImpl::get_file_count() const
{
    return pending.get_num_items() + finished_files.get_num_items();
}

void XrBgxferJobImpl::get_progress(long long& r, long long& t) const
{
    r = received;
    t = total;
}

// Expects a fresh job, since it adds to the lists and sums. Control files "alloc" and "start" must
// exist, and an "info" file for every index; the "done" files are optional and tell what an
// earlier run had finished.
bool XrBgxferJobImpl::load()
{
    if (xr_bgxfer_open_control(service->control_path(id, L"alloc")) == nullptr)
        return false;
    auto st = xr_bgxfer_open_control(service->control_path(id, L"start"));
    int numfiles = 0;
    if (st == nullptr || st->get_int(L"time", &start_time) != XrConfiguration::OK ||
        st->get_int(L"numfiles", &numfiles) != XrConfiguration::OK || numfiles < 0)
        return false;
    status = Running;
    if (auto done = xr_bgxfer_open_control(service->control_path(id, L"done"))) {
        int s = 0;
        if (done->get_int(L"time", &end_time) != XrConfiguration::OK ||
            done->get_int(L"status", &s) != XrConfiguration::OK || s < 0 || s > Cancelled)
            return false;
        // With an ended status the thread skips the transfers: the start state goes to finish,
        // which leaves the existing record alone and reports the job again.
        status = s;
    }
    for (int k = 0; k < numfiles; ++k) {
        auto info = xr_bgxfer_open_control(service->file_control_path(id, k, L"info"));
        std::unique_ptr<XrBgxferFile> file(new (std::nothrow) XrBgxferFile);
        if (file == nullptr)
            return false;
        file->index = k;
        if (info == nullptr || info->get_string(L"source", file->source) != XrConfiguration::OK ||
            info->get_string(L"target", file->target) != XrConfiguration::OK ||
            info->get_int(L"size", &file->size) != XrConfiguration::OK)
            return false;
        if (auto done = xr_bgxfer_open_control(service->file_control_path(id, k, L"done"))) {
            int time = 0, success = 0, size = 0;
            if (done->get_int(L"time", &time) != XrConfiguration::OK ||
                done->get_int(L"success", &success) != XrConfiguration::OK ||
                done->get_int(L"size", &size) != XrConfiguration::OK)
                return false;
            // A file with a record goes to finished_files and is not fetched again. One without
            // stays pending with received 0, whatever its target holds; st_next_file() adds the
            // part it keeps.
            file->state = success != 0 ? XrBgxferFile::Succeeded : XrBgxferFile::Failed;
            file->received = size;
        }
        if (file->size < 0 || total < 0)
            total = -1;
        else
            total += file->size;
        received += file->received;
        const bool still_pending = file->state == XrBgxferFile::Pending;
        if (!(still_pending ? pending.append(std::move(file)) : finished_files.append(std::move(file))))
            return false;
    }
    // Queued since construction: it goes on when the scheduler next runs,
    // after the owner has added its listeners.
    return true;
}

// The caller must not use the job afterwards, as it may be deleted before this returns. If the
// thread has still to end, finished() does the deleting.
void XrBgxferJobImpl::release()
{
    released = true;
    if (status == UnderConstruction || status == Running) {
        status = Cancelled;
        if (transfer != nullptr)
            transfer->cancel();
    }
    if (thread_done) {
        delete this;
        return;
    }
    // A runnable job ends at its next step, when the scheduler next runs.
    if (thread_queue != nullptr && thread_queue != &wait_queue && thread_queue != &service->get_slot_queue())
        return;
    wake(); // may end the thread and delete the job: nothing after this
}

void XrBgxferJobImpl::wake()
{
    if (thread_queue == &wait_queue)
        wait_queue.wake_one();
    else if (thread_queue == &service->get_slot_queue()) {
        // Takes this very job off the slot queue: waking one thread there could pick another job.
        // The thread then sees its new status without having got a slot.
        thread_queue->remove(this);
        activate();
        fsm->run();
    } else if (thread_queue != nullptr)
        fsm->run();
}

XrFsmResult XrBgxferJobImpl::step()
{
    switch (state) {
    case State::start:
        if (status == UnderConstruction) {
            wait_queue.add(this);
            return XR_FSM_SUSPEND;
        }
        state = status == Running ? State::wait_slot : State::finish;
        return XR_FSM_CONTINUE;
    case State::wait_slot:
        // Checked on every entry, since the job may have been cancelled while it waited for a
        // slot.
        if (status != Running) {
            state = State::finish;
            return XR_FSM_CONTINUE;
        }
        if (!service->take_slot()) {
            service->get_slot_queue().add(this);
            return XR_FSM_SUSPEND;
        }
        // Tells st_finish() whether there is a slot to give back; a job cancelled while waiting
        // has none.
        holds_slot = true;
        state = State::next_file;
        return XR_FSM_CONTINUE;
    case State::next_file:
        return st_next_file();
    case State::transferring:
        // Any wake-up leads here, so the flag and not the wake-up itself decides whether the
        // transfer is over.
        if (!transfer_ended) {
            wait_queue.add(this);
            return XR_FSM_SUSPEND;
        }
        state = State::file_ended;
        return XR_FSM_CONTINUE;
    case State::file_ended:
        return st_file_ended();
    case State::file_failed:
        return st_file_failed();
    case State::finish:
        return st_finish();
    }
    return XR_FSM_FINISH;
}

// Readies the first pending file and starts its transfer. A failure on the way goes to
// file_failed, which ends the whole job; an empty list means that every file is done.
XrFsmResult XrBgxferJobImpl::st_next_file()
{
    if (status == Cancelled) {
        state = State::finish;
        return XR_FSM_CONTINUE;
    }
    if (pending.get_num_items() == 0) {
        status = Completed;
        state = State::finish;
        return XR_FSM_CONTINUE;
    }
    XrBgxferFile* file = pending.get_item(0);
    output.close();
    make_directories(file->target);
    if (output.create(file->target, true) != XrFile::OK) {
        state = State::file_failed;
        return XR_FSM_CONTINUE;
    }
    offset = xr_bgxfer_resume_offset(output.get_size());
    // An old tail beyond the resume point is fetched again: cut it off once,
    // so that the file only ever holds fetched bytes and grows by appends.
    if (output.resize(offset) != XrFile::OK) {
        state = State::file_failed;
        return XR_FSM_CONTINUE;
    }
    // Its room is found at once, not page by page as it arrives.
    if (file->size > 0)
        output.reserve(static_cast<std::uint32_t>(file->size));
    write_back.start(offset);
    // What the target keeps counts as received. With a resume offset of 16384 and file->received
    // at 0, both counts grow by 16384, so that the later check against the file's size covers the
    // whole file.
    received += offset - file->received;
    file->received = offset;
    // One transfer object serves all files of the job. The proxy and the stall bound are read when
    // it is made, so later changes to them do not reach this job.
    if (transfer == nullptr) {
        XrString host;
        int port = 0;
        service->get_proxy(host, port);
        transfer = XrBgxferHttp::create(service->get_scheduler(), service->get_loop(), host, port, this,
                                        service->get_stall_bound());
        if (transfer == nullptr) {
            state = State::file_failed;
            return XR_FSM_CONTINUE;
        }
    }
    // All of this is set before transfer->start(), which wakes the transfer's thread: its
    // callbacks ignore data unless the state is transferring, and an end reported early must not
    // be overwritten.
    buffered = 0;
    transfer_ok = true;
    writes_ok = true;
    transfer_ended = false;
    state = State::transferring;
    transfer->start(file->source, offset);
    return XR_FSM_CONTINUE;
}

// Appends the buffered bytes and returns whether writing still works. After one failure nothing
// more is appended for this file, since later bytes would land behind a gap.
bool XrBgxferJobImpl::flush()
{
    if (buffered == 0 || !writes_ok)
        return writes_ok;
    if (output.append(buffered, buffer.get()) != XrFile::OK) {
        writes_ok = false;
        return false;
    }
    stored(buffered);
    buffered = 0;
    return true;
}

// The bookkeeping shared by buffered and direct writes. file->received and offset start equal in
// st_next_file() and grow together here. The older chunk is waited for before the new one is sent
// on, which bounds the dirty pages.
void XrBgxferJobImpl::stored(std::uint32_t length)
{
    XrBgxferFile* file = pending.get_item(0);
    offset += length;
    const XrBgxferWriteBack::Step step = write_back.advance(offset);
    output.write_back(step.wait_from, step.wait_length, true);
    output.write_back(step.send_from, step.send_length, false);
    file->received += length;
    received += length;
}

// Gathers the body in the buffer and writes it out whenever that is full. Once a write has failed
// or the body was refused, the rest is ignored until the transfer ends.
void XrBgxferJobImpl::data_received(const void* data, int length)
{
    if (state != State::transferring || !writes_ok || length <= 0 || pending.get_num_items() == 0)
        return;
    const XrBgxferFile* file = pending.get_item(0);
    const BYTE* bytes = static_cast<const BYTE*>(data);
    while (length > 0) {
        // A body longer than the file's known size is refused, not stored.
        if (file->size >= 0 && static_cast<long long>(offset) + buffered + length > file->size) {
            writes_ok = false;
            transfer->cancel();
            return;
        }
        // With 260000 bytes buffered, a piece of 5000 is split: 2144 fill the buffer to 262144 and
        // are written out, then 2856 start it anew. The buffer is not full on entry, so each pass
        // takes at least one byte.
        const unsigned n = std::min<unsigned>(write_size - buffered, static_cast<unsigned>(length));
        std::memcpy(buffer.get() + buffered, bytes, n);
        buffered += n;
        bytes += n;
        length -= static_cast<int>(n);
        if (buffered == write_size && !flush()) {
            // A body that should stop (endless or too long) is cut off.
            transfer->cancel();
            return;
        }
    }
}

// Lets the HTTP side append straight to the target. Buffered bytes must be written first, or they
// would end up behind bytes that came after them.
XrFile* XrBgxferJobImpl::body_file(std::uint32_t& room)
{
    if (state != State::transferring || !writes_ok || pending.get_num_items() == 0)
        return nullptr;
    // What came before goes first.
    if (!flush()) {
        transfer->cancel();
        return nullptr;
    }
    // For size 10000 and offset 8192 the room is 1808, and it is 0 once the file is full. With an
    // unknown size it is what the 32-bit offset can still count.
    const XrBgxferFile* file = pending.get_item(0);
    // Up to the file's known size: bytes past it come by data_received,
    // which refuses them.
    room = file->size < 0 ? UINT32_MAX - offset
                          : static_cast<std::uint32_t>(std::max<long long>(file->size - offset, 0));
    return &output;
}

// The bytes are in the file already, so they are just counted here. A failed write stops the
// transfer, as it does in data_received().
void XrBgxferJobImpl::data_stored(int length, bool written)
{
    if (state != State::transferring || !writes_ok || length <= 0 || pending.get_num_items() == 0)
        return;
    if (!written) {
        writes_ok = false;
        transfer->cancel();
        return;
    }
    stored(static_cast<std::uint32_t>(length));
}

// Notes the end and wakes the thread; closing the file and judging the result are left to
// st_file_ended(), which runs as a step of the job.
void XrBgxferJobImpl::transfer_done()
{
    transfer_ended = true;
    wake();
}

void XrBgxferJobImpl::transfer_failed()
{
    transfer_ok = false;
    transfer_ended = true;
    wake();
}

// Records how a file ended. It is written durably, as load() relies on it to leave the file out of
// the next run and takes its received count from the stored size.
bool XrBgxferJobImpl::write_file_done(const XrBgxferFile& file, bool success)
{
    // Written whole, whatever an earlier run left under that name.
    const int time = now_utc();
    return xr_bgxfer_write_control(service->file_control_path(id, file.index, L"done"), true,
                                   [&](XrConfiguration& done) {
                                       return done.set_int(L"time", time) == XrConfiguration::OK &&
                                              done.set_int(L"success", success ? 1 : 0) == XrConfiguration::OK &&
                                              done.set_int(L"size", static_cast<int>(file.received)) ==
                                                  XrConfiguration::OK;
                                   });
}

XrFsmResult XrBgxferJobImpl::st_file_ended()
{
    // Writes out the last, partly filled buffer. The result need not be looked at here, as a
    // failure stays in writes_ok.
    flush();
    XrBgxferFile* file = pending.get_item(0);
    // A file of known size must have arrived whole.
    if (transfer_ok && writes_ok && file->size >= 0 && file->received != file->size)
        transfer_ok = false;
    // The data must be on the disk before write_file_done() says so: otherwise a power cut could
    // leave a record of success for a file with missing bytes, and load() would not fetch it
    // again.
    if (writes_ok && !output.flush())
        writes_ok = false;
    output.close();
    // A cancelled job leaves no record for the file, neither success nor failure.
    if (status == Cancelled) {
        state = State::finish;
        return XR_FSM_CONTINUE;
    }
    if (!transfer_ok || !writes_ok || !write_file_done(*file, true)) {
        state = State::file_failed;
        return XR_FSM_CONTINUE;
    }
    file->state = XrBgxferFile::Succeeded;
    // The file moves from one list to the other through the raw pointer, so get_file_count() is
    // the same afterwards.
    pending.remove_item(0);
    finished_files.append(std::unique_ptr<XrBgxferFile>(file));
    state = State::next_file;
    return XR_FSM_CONTINUE;
}

// One failed file ends the job: it and the files after it stay in the pending list and are not
// tried. Failing to store its record changes nothing, since the job is failing anyway.
XrFsmResult XrBgxferJobImpl::st_file_failed()
{
    error_message = XrString("File HTTP transfer failed.");
    output.close();
    if (!released && pending.get_num_items() > 0)
        write_file_done(*pending.get_item(0), false);
    status = Failed;
    state = State::finish;
    return XR_FSM_CONTINUE;
}

XrFsmResult XrBgxferJobImpl::st_finish()
{
    // The slot goes back before the final record is written and the service is told, so that a
    // waiting job can have it.
    if (holds_slot) {
        holds_slot = false;
        service->give_slot();
    }
    // A released job's control files are gone and stay gone.
    if (!released && xr_bgxfer_open_control(service->control_path(id, L"done")) == nullptr) {
        // Reached when there is no record yet; a finished job that was loaded keeps its old one.
        // If the outcome cannot be stored, the job counts as failed even when all its files
        // arrived.
        end_time = now_utc();
        auto done = xr_bgxfer_create_control(service->control_path(id, L"done"));
        if (done == nullptr || done->set_int(L"time", end_time) != XrConfiguration::OK ||
            done->set_int(L"status", status) != XrConfiguration::OK || done->save() != XrConfiguration::OK) {
            error_message = XrString("Failed to store job completion status.");
            status = Failed;
        }
    }
    // Should the job be released during this call, thread_done is still false, so release() does
    // not delete it under the running step; finished() does so afterwards.
    if (!released)
        service->job_finished(this);
    return XR_FSM_FINISH;
}

// The counterpart of release(): the later of the two deletes the job. Without a release the object
// stays, so that its status and progress can still be read.
void XrBgxferJobImpl::finished()
{
    thread_done = true;
    if (released)
        delete this;
}
