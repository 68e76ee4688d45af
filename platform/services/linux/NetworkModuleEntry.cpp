// The entry point of the network module: the application loads it for its
// first update check, so start-up does not load QtNetwork.
#include "platform/services/linux/NetworkFeedFetcher.h"

extern "C" Q_DECL_EXPORT zv::FeedFetcher* zv_network_feed_fetcher_new() {
    return new zv::NetworkFeedFetcher();
}
