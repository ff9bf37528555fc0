/*
 * Builds the option sets for HTTP requests, one per method, from shared defaults and the two
 * switches for verbosity and TLS checks. Each set is made on first use and then handed out again.
 */
#include "Periphery/HttpOptions.h"

namespace mirel::tm {

shared_ptr<NetworkOptions> HttpOptions::CreateNetworkOptions() const {
    shared_ptr<NetworkOptions> options(new NetworkOptions());
    options->Set(OptFollowRedirects, 1L);
    options->Set(OptUserAgent, CStringA("orbtv_agent/1.0"));
    options->Set(OptAcceptEncoding, CStringA("gzip"));
    options->Set(OptConnectTimeout, 7000L);
    options->Set(OptTotalTimeout, 60000L);
    if (m_Verbose) options->Set(OptVerbose, 1L);
    if (!m_VerifyTls) options->Set(OptVerifyTls, 0L);
    return options;
}

// Callers share the cached object, so a change one makes shows up for the others. The switches are
// read only when a set is built; flipping one later does not alter a set already cached.
shared_ptr<NetworkOptions> HttpOptions::GetCached(shared_ptr<NetworkOptions>& cache, int methodId) {
    if (!cache) {
        cache = CreateNetworkOptions();
        cache->Set(methodId, 1L);
    }
    return cache;
}

shared_ptr<NetworkOptions> HttpOptions::GetOptionsForGet() { return GetCached(m_Get, OptGet); }
shared_ptr<NetworkOptions> HttpOptions::GetOptionsForPost() { return GetCached(m_Post, OptPost); }
shared_ptr<NetworkOptions> HttpOptions::GetOptionsForPut() { return GetCached(m_Put, OptPut); }
shared_ptr<NetworkOptions> HttpOptions::GetOptionsForDelete() { return GetCached(m_Delete, OptDelete); }
shared_ptr<NetworkOptions> HttpOptions::GetOptionsForPatch() { return GetCached(m_Patch, OptPatch); }

}  // namespace mirel::tm
