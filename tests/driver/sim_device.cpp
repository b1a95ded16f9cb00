#include "sim_device.h"

#include <cstring>

namespace iok = platform::iokit;

namespace {

std::mutex sentMutex;
std::vector<Sent> sentList;

// The context is cast unchecked, so a command run under this fixture must carry either null or a
// Completion.
void onTrace(const driver_op* da, const char* event)
{
    auto* c = static_cast<Completion*>(da->da_ctx);
    if (!c)
        return;
    std::lock_guard l(c->m);
    if (std::strcmp(event, "start") == 0)
        c->queue = *da->da_queue;
    else if (std::strcmp(event, "release") == 0)
        c->released = true;
}

void onSubmit(const driver_op*, uint32_t selector, const driver_request* req)
{
    Sent s{selector, req->dr_sqe.opcode, req->dr_sqe.nsid, req->dr_sqe.cdw10, {}};
    // The data is read as text up to its first zero byte, so it is taken for these two selectors
    // only; for other requests the string stays empty.
    if (req->dr_data && (selector == UC_METHOD_NS_TERMINATE || selector == UC_METHOD_NS_EJECT))
        s.data = reinterpret_cast<const char*>(req->dr_data);
    std::lock_guard l(sentMutex);
    sentList.push_back(s);
}

}  // namespace

void Completion::cb(void* ctx, uint32_t cdw0, uint16_t status)
{
    auto* c = static_cast<Completion*>(ctx);
    std::lock_guard l(c->m);
    c->calls++;
    c->cdw0 = cdw0;
    c->status = status;
    // Without an earlier start event there is no queue and this stays false. The release flag is
    // sampled here too, so a release after the callback does not count.
    c->onQueue = c->queue && c->queue->isCurrent();
    c->releasedFirst = c->released;
    // Notifying under the lock keeps the waiter from returning, and perhaps destroying the
    // Completion, before this call is done.
    c->cv.notify_all();
}

bool Completion::wait(std::chrono::seconds timeout)
{
    std::unique_lock l(m);
    return cv.wait_for(l, timeout, [&] { return calls > 0; });
}

void SimDevice::SetUp()
{
    platform::oslog::setStoreDirectory("");
    auto scenario = sim::loadScenario(sim::scenarioPath());
    adjust(scenario);
    harness = sim::Harness::start({platform::iokit::TransportKind::InProcess, scenario});
    fguid = harness->deviceGuid("quiven-dorvex");
    iokit_da::reset();
    // Being static, this is read once, before the first replacement below. Teardown does not put
    // the operations back, so reading them at a later setup could yield the double.
    static const driver_da_ops* const platformOps = driver_da_get();
    driver_da_set(platformDiskArbitration() ? platformOps : iokit_da::ops());
    driver_op_trace = onTrace;
    driver_op_submit_trace = onSubmit;
    {
        std::lock_guard l(sentMutex);
        sentList.clear();
    }
    iok::io_iterator_t it = 0;
    ASSERT_EQ(iok::IOServiceGetMatchingServices(iok::kIOMainPortDefault, iok::IOServiceMatching("quivenDevice"), &it),
              iok::kIOReturnSuccess);
    while (iok::io_object_t s = iok::IOIteratorNext(it)) {
        if (iok::IORegistryEntryCreateCFProperty(s, "fguid") == nlohmann::json(fguid)) {
            EXPECT_EQ(iok::IOServiceOpen(s, iok::mach_task_self(), 0, &con), iok::kIOReturnSuccess);
        }
        // Each object from the iterator is released whether or not it was opened; the connection
        // is held separately in con.
        iok::IOObjectRelease(s);
    }
    iok::IOObjectRelease(it);
    ASSERT_NE(con, 0u);
    ASSERT_EQ(iok::IOConnectCallScalarMethod(con, 0, nullptr, 0, nullptr, nullptr), iok::kIOReturnSuccess);
}

void SimDevice::TearDown()
{
    if (con)
        iok::IOServiceClose(con);
    driver_op_trace = nullptr;
    driver_op_submit_trace = nullptr;
    // The timeout is global, so it is set to 60 seconds here in case a test shortened it.
    driver_set_request_timeout_ms(60000);
    harness.reset();
}

nlohmann::json SimDevice::container(uint32_t nsid)
{
    const auto all = state();
    for (const auto& d : all["devices"])
        if (d["fguid"] == fguid)
            for (const auto& n : d["namespaces"])
                if (n["nsid"] == nsid)
                    return n;
    // Becomes a JSON null, which callers get when the device has no namespace with that id.
    return nullptr;
}

nlohmann::json SimDevice::inject(nlohmann::json request)
{
    request["op"] = "inject";
    request["device"] = fguid;
    return harness->control(request);
}

std::vector<Sent> SimDevice::sent()
{
    std::lock_guard l(sentMutex);
    return sentList;
}
