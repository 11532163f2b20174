/*
 * Keeps one process-wide record of host and repository names behind a mutex; callers get copies,
 * so an address is built from one consistent record even if another thread replaces it meanwhile.
 */
#include "mods/online_hosts.h"

#include <mutex>

namespace varnel::tq::online {
namespace {

std::mutex& endpoints_mutex() {
    static std::mutex mutex;
    return mutex;
}

Endpoints& stored() {
    static Endpoints value;
    return value;
}

}  // namespace

Endpoints endpoints() {
    std::lock_guard lock(endpoints_mutex());
    return stored();
}

void set_endpoints(const Endpoints& value) {
    std::lock_guard lock(endpoints_mutex());
    stored() = value;
}

// The API host is not among them.
std::vector<std::string> download_hosts() {
    Endpoints value = endpoints();
    return {value.web_host, value.raw_host, value.asset_host, value.storage_host};
}

std::string release_repository_address() {
    Endpoints value = endpoints();
    return "https://" + value.web_host + "/" + value.release_owner + "/" + value.release_repository;
}

}  // namespace varnel::tq::online
