// The relay half of the server: relay links register by their init message, datagrams are
// routed by MAC and port, and the two ends of a stream are paired and passed each other's
// blocks.

#include "adhoc/server_impl.h"
#include "platform/byte_order.h"

#include <algorithm>

namespace varnel::adhoc {

using namespace server_limits;

namespace {

// Keeps an index entry's ids ascending, so lookups find the lowest id first.
void insert_sorted(std::vector<int>& ids, int id) {
    // Links register in the order their init messages arrive, which need not be id order: when
    // link 5 registers after link 7, {7} becomes {5, 7}.
    ids.insert(std::lower_bound(ids.begin(), ids.end(), id), id);
}

std::string endpoint_text(const Mac& mac, std::uint16_t port) {
    return format_mac(mac) + " port " + std::to_string(port);
}

}  // namespace

// Back-pressure for the relay: a link that is not read leaves its bytes in the sender's socket.
// Datagram and listen links are read without a bound here, because their input is routed, dropped
// or cleared in handle_relay_input rather than held for a slow receiver.
bool Server::Impl::relay_wants_read(const RelayConnection& relay) const {
    switch (relay.kind) {
    case RelayKind::none: return relay.receive.size() < relay::init_size;
    case RelayKind::datagram:
    case RelayKind::listen: return true;
    case RelayKind::connect:
    case RelayKind::accept: {
        // Covers a stream end that has no partner yet as well: its early blocks collect in
        // receive, and reading pauses once 524288 bytes are held.
        if (relay.receive.size() >= buffer_limit) return false;
        if (relay.partner == 0) return true;
        const auto partner = relays.find(relay.partner);
        // The sender slows to the pace of its partner. A partner id that is no longer in the table
        // also stops reading, since nobody could take the bytes.
        return partner != relays.end() && partner->second.send.size() <= buffer_limit;
    }
    }
    return false;
}

// Walks the whole table, so the handlers below may mark links closing but must not erase any;
// remove_closed_relays does that later. Stream links with leftover input are visited again on each
// call, which is how blocks held back by a full partner queue move on later.
void Server::Impl::handle_relay_input() {
    for (auto& [id, relay] : relays) {
        if (relay.closing || relay.receive.empty()) continue;
        if (relay.kind == RelayKind::none) {
            if (relay.receive.size() < relay::init_size) continue;
            handle_relay_init(relay);
            // A link that registered goes straight on to the switch, because bytes sent right
            // behind the init may already be in the buffer.
            if (relay.closing) continue;
        }
        switch (relay.kind) {
        case RelayKind::datagram: route_datagrams(relay); break;
        // Nothing a listening socket sends after its init has a meaning here; dropping it keeps
        // the buffer from growing.
        case RelayKind::listen: relay.receive.clear(); break;
        case RelayKind::connect:
        case RelayKind::accept:
            if (relay.partner != 0) forward_stream(relay);
            break;
        case RelayKind::none: break;
        }
    }
}

// Looked up afresh on each call instead of being stored in the link, so a logout or a MAC that
// changes hands takes effect at once.
const PlayerConnection* Server::Impl::link_owner(const RelayConnection& relay) const {
    const PlayerConnection* owner = find_player(relay.own_mac);
    return owner != nullptr && owner->address.same_host(relay.address) ? owner : nullptr;
}

// The caller has checked that receive holds at least init_size bytes. On return the link either
// has its kind or is marked closing.
void Server::Impl::handle_relay_init(RelayConnection& relay) {
    const relay::Init init =
        relay::read_init(reinterpret_cast<const unsigned char*>(relay.receive.data()));
    // Only the init is taken off; what follows it is already traffic of the new kind and stays for
    // the caller's switch.
    relay.receive.erase(0, relay::init_size);
    relay.own_mac = init.own_mac;
    relay.own_port = init.own_port;
    relay.peer_mac = init.peer_mac;
    relay.peer_port = init.peer_port;
    // Compared as a plain number before the cast below, so a value above the last enumerator never
    // reaches the switch.
    if (init.type > static_cast<std::uint32_t>(relay::InitType::accept)) {
        if (refusal_due(relay.address, "relay init type")) {
            log_relay("closing a relay connection from " + relay.address.host() +
                      ": unknown init type");
        }
        relay.closing = true;
        return;
    }
    // A link speaks for a player: only the address that player logged in from may open one,
    // so no one else can receive its datagrams or take over its sockets.
    if (link_owner(relay) == nullptr) {
        if (refusal_due(relay.address, "relay owner")) {
            log_relay("closing a relay connection from " + relay.address.host() + ": " +
                      format_mac(relay.own_mac) + " is not logged in from there");
        }
        relay.closing = true;
        return;
    }
    // A newer datagram or listen link with the same MAC and port replaces the older one.
    auto register_link = [&](RelayKind kind, const char* what) {
        if (RelayConnection* older = find_relay(kind, relay.own_mac, relay.own_port, relay.id)) {
            // The older link stays in the index until remove_closed_relays takes it out, so both
            // ids can share an entry for a while; find_relay passes over the closing one.
            older->closing = true;
        }
        relay.kind = kind;
        // From here on kind, own_mac and own_port must not change: unindex_relay rebuilds the same
        // key from them to find this entry again.
        insert_sorted((*link_index(kind))[endpoint_key(relay.own_mac, relay.own_port)], relay.id);
        log_relay(std::string(what) + " " + endpoint_text(relay.own_mac, relay.own_port));
    };
    switch (static_cast<relay::InitType>(init.type)) {
    case relay::InitType::datagram: register_link(RelayKind::datagram, "datagram socket"); break;
    case relay::InitType::listen: register_link(RelayKind::listen, "listening socket"); break;
    case relay::InitType::connect:
        relay.kind = RelayKind::connect;
        // With no listener registered yet this does nothing, and expire_relays tries again until
        // the request times out.
        announce_stream_request(relay);
        break;
    case relay::InitType::accept:
        relay.kind = RelayKind::accept;
        pair_accept(relay);
        break;
    }
}

// Connect, accept and uninitialised links have no index and give null; callers must check for it.
// Connect links are found by walking relays in pair_accept instead.
std::unordered_map<std::uint64_t, std::vector<int>>* Server::Impl::link_index(RelayKind kind) {
    if (kind == RelayKind::datagram) return &datagram_links;
    if (kind == RelayKind::listen) return &listen_links;
    return nullptr;
}

// Has to run before the link is erased from relays, as it needs the link's kind and address.
// Emptied entries are removed too, so the index does not grow with every port ever used.
void Server::Impl::unindex_relay(const RelayConnection& relay) {
    auto* index = link_index(relay.kind);
    if (index == nullptr) return;
    const auto it = index->find(endpoint_key(relay.own_mac, relay.own_port));
    if (it == index->end()) return;
    std::erase(it->second, relay.id);
    if (it->second.empty()) index->erase(it);
}

// Returns the lowest matching id that is not closing. The pointer goes into a std::map node, so it
// survives insertions and stays good until that link is erased.
RelayConnection* Server::Impl::find_relay(RelayKind kind, const Mac& mac, std::uint16_t port,
                                          int except) {
    auto* index = link_index(kind);
    if (index == nullptr) return nullptr;
    const auto it = index->find(endpoint_key(mac, port));
    if (it == index->end()) return nullptr;
    for (int id : it->second) {
        if (id == except) continue;
        const auto found = relays.find(id);
        if (found != relays.end() && !found->second.closing) return &found->second;
    }
    return nullptr;
}

// Handles every complete datagram in the buffer and keeps an incomplete tail for the next read.
// The data pointer stays usable throughout because forwarding writes to the receiver's send buffer
// and the sender's receive buffer is only cut at the end.
void Server::Impl::route_datagrams(RelayConnection& sender) {
    const auto* data = reinterpret_cast<const unsigned char*>(sender.receive.data());
    const std::size_t size = sender.receive.size();
    // Checked per datagram, not only at the init: once a MAC has moved to another address, the
    // links its old address left open neither send as that player nor receive its traffic.
    const PlayerConnection* sending_player = link_owner(sender);
    std::size_t offset = 0;
    while (size - offset >= relay::pdp_header_size) {
        const relay::PdpHeader header = relay::read_pdp_header(data + offset);
        // Tested before waiting for the payload; otherwise a huge length would keep the link
        // collecting bytes for a datagram that is never accepted. Datagrams ahead of it in the
        // buffer have already been forwarded.
        if (header.length > relay::max_datagram) {
            log_relay("closing datagram socket " + endpoint_text(sender.own_mac, sender.own_port) +
                      ": oversized datagram");
            sender.closing = true;
            return;
        }
        // The loop condition guarantees a whole header, so the subtraction cannot wrap. With a
        // length of 100 and 60 payload bytes present, the header and those 60 bytes wait for more
        // input.
        if (size - offset - relay::pdp_header_size < header.length) break;
        const unsigned char* payload = data + offset + relay::pdp_header_size;
        if (header.mac == broadcast_mac) {
            for (auto& [id, receiver] : relays) {
                // A broadcast skips every link with the sender's MAC, while unicast below excludes
                // just the sending link. It goes to all matching sockets on the destination port,
                // and one that matches nobody is not counted as dropped.
                if (id == sender.id || receiver.closing || receiver.kind != RelayKind::datagram ||
                    receiver.own_port != header.port || receiver.own_mac == sender.own_mac) {
                    continue;
                }
                if (same_group(sending_player, link_owner(receiver))) {
                    forward_datagram(receiver, sender, payload, header.length);
                }
            }
        } else {
            RelayConnection* receiver =
                find_relay(RelayKind::datagram, header.mac, header.port, sender.id);
            // Unicast follows the same rule as broadcast: only between members of one group.
            if (receiver != nullptr && same_group(sending_player, link_owner(*receiver))) {
                forward_datagram(*receiver, sender, payload, header.length);
            } else {
                ++dropped_datagrams;
            }
        }
        offset += relay::pdp_header_size + header.length;
    }
    sender.receive.erase(0, offset);
}

void Server::Impl::forward_datagram(RelayConnection& receiver, const RelayConnection& sender,
                                    const unsigned char* payload, std::uint32_t length) {
    // Datagrams are dropped whole, so the receiver's framing stays intact. The test comes before
    // the append, so the queue can pass the limit by one datagram.
    if (receiver.send.size() > buffer_limit) {
        ++dropped_datagrams;
        return;
    }
    receiver.last_delivered = now;
    // The incoming header named the destination; the outgoing one names the sender, so the
    // receiver knows whom to answer.
    relay::put_address(receiver.send, sender.own_mac);
    wire::put16(receiver.send, sender.own_port);
    wire::put32(receiver.send, length);
    receiver.send.append(reinterpret_cast<const char*>(payload), length);
    // Counted per receiver: a broadcast delivered to three links adds three packets and three
    // times its length.
    ++relayed_packets;
    relayed_bytes += length;
}

// Tells the listener at the requested address who wants to connect. It may be called repeatedly;
// listener_notified makes sure one request queues at most one notice.
void Server::Impl::announce_stream_request(RelayConnection& relay) {
    if (relay.listener_notified) return;
    RelayConnection* listener =
        find_relay(RelayKind::listen, relay.peer_mac, relay.peer_port, relay.id);
    if (listener == nullptr) return;
    listener->send.append(relay::ptp_notice(relay.own_mac, relay.own_port));
    listener->last_delivered = now;
    relay.listener_notified = true;
    // The wait for an accept is measured from this moment, not from when the connection was
    // opened.
    relay.notified_at = now;
    log_relay("stream request " + endpoint_text(relay.own_mac, relay.own_port) + " -> " +
              endpoint_text(relay.peer_mac, relay.peer_port));
}

void Server::Impl::pair_accept(RelayConnection& accept) {
    RelayConnection* connect = nullptr;
    for (auto& [id, candidate] : relays) {
        // Skips requests that already have a partner and those whose former partner has gone and
        // which are only draining their queue.
        if (id == accept.id || candidate.closing || candidate.kind != RelayKind::connect ||
            candidate.partner != 0 || candidate.close_after_flush) {
            continue;
        }
        // The two ends must mirror each other: what one calls its own address is the other's peer
        // address. If several requests match, the lowest id is taken.
        if (candidate.own_mac == accept.peer_mac && candidate.own_port == accept.peer_port &&
            candidate.peer_mac == accept.own_mac && candidate.peer_port == accept.own_port) {
            connect = &candidate;
            break;
        }
    }
    if (connect == nullptr) {
        if (refusal_due(accept.address, "relay accept")) {
            log_relay("refusing an accept from " + endpoint_text(accept.own_mac, accept.own_port) +
                      ": no such connection is waiting");
        }
        accept.closing = true;
        return;
    }
    accept.partner = connect->id;
    connect->partner = accept.id;
    // Both notices are queued before any block is forwarded, so each client reads its peer's
    // address ahead of the stream data.
    connect->send.append(relay::ptp_notice(accept.own_mac, accept.own_port));
    accept.send.append(relay::ptp_notice(connect->own_mac, connect->own_port));
    log_relay("stream " + endpoint_text(connect->own_mac, connect->own_port) + " <-> " +
              endpoint_text(accept.own_mac, accept.own_port) + " established");
    // The connect end may have sent blocks while it waited, and its turn in this walk may be over.
    // The accept end's own early blocks follow when handle_relay_input reaches its switch.
    forward_stream(*connect);
}

// Moves complete blocks, headers included, from this end's receive buffer to the partner's send
// queue. When the partner is missing or closing, the bytes are left where they are.
void Server::Impl::forward_stream(RelayConnection& relay) {
    const auto found = relays.find(relay.partner);
    if (found == relays.end() || found->second.closing) return;
    RelayConnection& partner = found->second;
    const auto* data = reinterpret_cast<const unsigned char*>(relay.receive.data());
    const std::size_t size = relay.receive.size();
    const std::size_t queued = partner.send.size();
    std::size_t offset = 0;
    bool oversized = false;
    // The limit is checked before each block, so a queue of 524288 bytes still takes one more
    // block and one of 524289 takes none.
    while (size - offset >= relay::block_header_size && queued + offset <= buffer_limit) {
        const std::uint32_t length = platform::load_le32(data + offset);
        if (length > relay::max_block) {
            oversized = true;
            break;
        }
        const std::size_t block = relay::block_header_size + std::size_t{length};
        if (size - offset < block) break;
        ++relayed_packets;
        relayed_bytes += length;
        offset += block;
    }
    // The complete blocks move on in one piece; when nothing waits for the partner, the buffer
    // itself changes hands and only the incomplete rest is copied back.
    if (offset > 0) partner.last_delivered = now;
    if (offset > 0 && queued == 0) {
        // The order matters: the rest must be copied out before the resize cuts it off. With 1000
        // bytes received and 900 of them complete blocks, the partner gets all 1000, the last 100
        // are copied back, and its queue is cut to 900.
        partner.send.swap(relay.receive);
        relay.receive.assign(partner.send, offset);
        partner.send.resize(offset);
    } else if (offset > 0) {
        partner.send.append(relay.receive, 0, offset);
        relay.receive.erase(0, offset);
    }
    // Acted on only after the move above, so the valid blocks ahead of the oversized one still
    // reach the partner.
    if (oversized) {
        log_relay("closing a stream of " + format_mac(relay.own_mac) + ": oversized block");
        relay.closing = true;
    }
}

void Server::Impl::expire_relays() {
    for (auto& [id, relay] : relays) {
        if (relay.closing) continue;
        if (relay.kind == RelayKind::none) {
            // A connection that has not sent its full init within five seconds of being accepted
            // gives up its place.
            if (now - relay.accepted_at > relay_timeout_ns) relay.closing = true;
            continue;
        }
        // A survivor that drains its partner's last bytes is not a waiting request.
        if (relay.kind != RelayKind::connect || relay.partner != 0 || relay.close_after_flush) {
            continue;
        }
        // Retried before the timeout is tested, so a listener that has just appeared still gets
        // the request. If it appears four seconds after the connection was accepted, the five
        // seconds start anew and the request lasts until second nine.
        announce_stream_request(relay);
        const std::int64_t since = relay.listener_notified ? relay.notified_at : relay.accepted_at;
        if (now - since > relay_timeout_ns) {
            log_relay(
                "stream request " + endpoint_text(relay.own_mac, relay.own_port) +
                (relay.listener_notified ? " was not accepted" : " found no listening socket"));
            relay.closing = true;
        }
    }
}

// Three passes in a fixed order: settle which links are closing, detach their partners, then
// erase. Pointers obtained from find_relay must not be kept across this call.
void Server::Impl::remove_closed_relays() {
    for (auto& [id, relay] : relays) {
        if (relay.peer_closed) relay.closing = true;
    }
    for (auto& [id, relay] : relays) {
        if (!relay.closing || relay.partner == 0) continue;
        const auto partner = relays.find(relay.partner);
        if (partner != relays.end()) {
            // The surviving end is not closed at once: it may still have queued bytes from its
            // partner to deliver. Clearing its partner id keeps it from referring to an erased
            // link.
            partner->second.close_after_flush = true;
            partner->second.partner = 0;
        }
        relay.partner = 0;
    }
    for (auto it = relays.begin(); it != relays.end();) {
        if (it->second.closing) {
            unindex_relay(it->second);
            platform::close_socket(it->second.socket);
            it = relays.erase(it);
        } else {
            ++it;
        }
    }
}

std::uint64_t Server::Impl::paired_streams() const {
    std::uint64_t count = 0;
    for (const auto& [id, relay] : relays) {
        // Each pair has exactly one connect end, so counting that side alone counts a stream once.
        if (relay.kind == RelayKind::connect && relay.partner != 0) ++count;
    }
    return count;
}

}  // namespace varnel::adhoc
