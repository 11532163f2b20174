// The data library as the guest sees it: argument checks, datagrams, streams, blocking on the
// virtual clock and the guest ranges that bytes move through.

#include <gtest/gtest.h>

#include "guest_fixture.h"
#include "runtime/base/error.h"

namespace adhoc_guest_test {
namespace {

using varnel::ThreadStatus;

// Fixture for calling the library by its guest names: arguments are guest addresses or plain
// numbers, and answers come back as 32-bit words. The scripted link stands in for the network, so
// cases set stream states and queue data in it directly, then check both the answer and what the
// link saw.
class SocketTest : public GuestAdhocTest {
protected:
    // Small argument slots sit 16 bytes apart, enough for a 6-byte MAC or a word, and the data
    // buffer starts well above them so that a received payload cannot overwrite an argument.
    static constexpr std::uint32_t kMac = kData;            // this player's MAC
    static constexpr std::uint32_t kPeer = kData + 0x10;    // the other player's MAC
    static constexpr std::uint32_t kLength = kData + 0x20;  // a length word
    static constexpr std::uint32_t kSource = kData + 0x30;  // source MAC out
    static constexpr std::uint32_t kPort = kData + 0x40;    // source port out
    static constexpr std::uint32_t kCount = kData + 0x50;   // a byte count
    static constexpr std::uint32_t kBuffer = kData + 0x1000;

    SocketTest() {
        put_mac(kMac, kOurMac);
        put_mac(kPeer, kPeerMac);
        EXPECT_EQ(net("sceNetAdhocInit"), 0u);
        // These calls block, and a thread cannot wait with interrupts disabled; no case here
        // looks at queued handler calls.
        kernel.set_interrupts_enabled(true);
    }

    // Returns the new socket id, or the error code in the same word, so a case that expects
    // success uses the result as an id without checking it.
    std::uint32_t pdp() { return net("sceNetAdhocPdpCreate", {kMac, 7000, 8192, 0}); }
    // The length word is both input and output: it holds the room before the call and the
    // datagram's size after it, so it is stored anew each time. Flag 1 answers at once, flag 0
    // waits, and the timeout is in microseconds.
    std::uint32_t pdp_recv(std::uint32_t id, std::uint32_t room, std::uint32_t timeout,
                           std::uint32_t flag) {
        memory().store32(kLength, room);
        return net("sceNetAdhocPdpRecv", {id, kSource, kPort, kBuffer, kLength, timeout, flag});
    }
    // The 4096-byte buffer given here is what the send case counts its free room against.
    std::uint32_t open_stream() {
        return net("sceNetAdhocPtpOpen", {kMac, 0, kPeer, 9000, 4096, 200000, 5, 0});
    }
    std::uint32_t listen(std::uint32_t backlog = 0) {
        return net("sceNetAdhocPtpListen", {kMac, 9000, 4096, 0, 0, backlog, 0});
    }
    // Puts the datagram straight into the link's inbox and signals nobody; a waiting receive has
    // to find it by itself.
    void datagram(std::uint32_t id, std::size_t size) {
        link.inbox[static_cast<int>(id)].push_back({kPeerMac, 7001, std::string(size, 'd')});
    }
};

// --- library and creation ----------------------------------------------------------------------

TEST_F(SocketTest, CreationChecksRunInOrder) {
    // The fixture has already initialised the library, so a second call is an error.
    EXPECT_EQ(net("sceNetAdhocInit"), 0x80410713u);
    // From here each call has a single bad argument, so the code names the check that failed: a
    // missing or unsuitable MAC ends in 02, a zero buffer size in 04.
    EXPECT_EQ(net("sceNetAdhocPdpCreate", {0, 1, 1, 0}), 0x80410702u);
    EXPECT_EQ(net("sceNetAdhocPdpCreate", {kMac, 1, 0, 0}), 0x80410704u);
    EXPECT_EQ(net("sceNetAdhocPtpOpen", {kMac, 0, 0, 1, 1, 0, 0, 0}), 0x80410702u);
    EXPECT_EQ(net("sceNetAdhocPtpOpen", {kMac, 0, kPeer, 1, 0, 0, 0, 0}), 0x80410704u);
    EXPECT_EQ(net("sceNetAdhocPtpListen", {kPeer, 1, 1, 0, 0, 0, 0}), 0x80410702u);
    EXPECT_EQ(net("sceNetAdhocPtpListen", {kMac, 1, 0, 0, 0, 0, 0}), 0x80410704u);
    // Neither the broadcast address nor our own MAC can be the far end of a stream. The scratch
    // address lies past the named slots.
    put_mac(kData + 0x60, adhoc::broadcast_mac);
    EXPECT_EQ(net("sceNetAdhocPtpOpen", {kMac, 0, kData + 0x60, 1, 1, 0, 0, 0}), 0x80410702u);
    EXPECT_EQ(net("sceNetAdhocPtpOpen", {kMac, 0, kMac, 1, 1, 0, 0, 0}), 0x80410702u);
    // The arguments are good now, so this code can only come from the link turning the socket
    // down.
    link.refuse = true;
    EXPECT_EQ(pdp(), 0x8041070Au);
    EXPECT_EQ(open_stream(), 0x8041070Au);
    EXPECT_EQ(listen(), 0x8041070Au);
}

TEST_F(SocketTest, AnotherPlayersMacIsNotOurs) {
    // Tracing is switched on only around the call, because the switch is static and would
    // otherwise stay on for later cases.
    adhoc::Client::set_tracing(true);
    adhoc_test_log_mark();
    EXPECT_EQ(net("sceNetAdhocPdpCreate", {kPeer, 1, 1, 0}), 0x80410702u);
    adhoc::Client::set_tracing(false);
    EXPECT_TRUE(logged_containing("02:aa:bb:cc:dd:ee is not ours"));
}

TEST_F(SocketTest, TermClosesEverySocketAndStopsCreation) {
    const std::uint32_t d = pdp();
    const std::uint32_t s = open_stream();
    const std::uint32_t l = listen();
    EXPECT_EQ(net("sceNetAdhocTerm"), 0u);
    // The link knows sockets by the same ids the guest holds, and they are closed in the order
    // they were made.
    EXPECT_EQ(link.closed, (std::vector<int>{int(d), int(s), int(l)}));
    EXPECT_EQ(pdp(), 0x80410712u);
    // The id died with its socket, so this is the answer for an unknown id, not the one creation
    // gives while the library is down.
    EXPECT_EQ(net("sceNetAdhocPdpDelete", {d, 0}), 0x80410701u);
    // Ending the library twice is no error, unlike starting it twice.
    EXPECT_EQ(net("sceNetAdhocTerm"), 0u);
    EXPECT_EQ(net("sceNetAdhocInit"), 0u);
    EXPECT_GT(pdp(), 0u);
}

// --- datagrams -----------------------------------------------------------------------------------

TEST_F(SocketTest, DatagramSendLengthsAndAddresses) {
    const std::uint32_t id = pdp();
    struct Row {
        std::uint32_t id, mac, data, length, expected;
    };
    // 10240 bytes is the longest datagram: one more is refused. A null data pointer passes only
    // with length 0, and id + 50 was never handed out.
    const Row rows[] = {
        {id, kPeer, kBuffer, 10240, 0},
        {id, kPeer, kBuffer, 10241, 0x80410705},
        {id, kPeer, 0, 0, 0},
        {id, kPeer, 0, 4, 0x80410705},
        {id, 0, kBuffer, 4, 0x80410702},
        {id + 50, kPeer, kBuffer, 4, 0x80410701},
    };
    for (const Row& row : rows)
        EXPECT_EQ(net("sceNetAdhocPdpSend", {row.id, row.mac, 7001, row.data, row.length, 0, 0}),
                  row.expected)
            << row.length;
    // Only the two rows that answer 0 may reach the link, the longest datagram and the empty one.
    ASSERT_EQ(link.sent.size(), 2u);
    EXPECT_EQ(link.sent[0].data.size(), 10240u);
    EXPECT_EQ(link.sent[0].mac, kPeerMac);
    EXPECT_EQ(link.sent[0].port, 7001);
}

TEST_F(SocketTest, DatagramLargerThanTheRoomStaysQueued) {
    const std::uint32_t id = pdp();
    datagram(id, 300);
    // With room for 100 of 300 bytes nothing is taken; the length word reports the 300 needed, so
    // the guest can retry with a large enough buffer.
    EXPECT_EQ(pdp_recv(id, 100, 0, 1), 0x80400706u);
    EXPECT_EQ(memory().load32(kLength), 300u);
    EXPECT_EQ(pdp_recv(id, 300, 0, 1), 0u);
    EXPECT_EQ(memory().load32(kLength), 300u);
    // The last byte shows that the payload was copied to its full length.
    EXPECT_EQ(memory().load8(kBuffer + 299), 'd');
    EXPECT_EQ(get_mac(kSource), kPeerMac);
    EXPECT_EQ(memory().load16(kPort), 7001);
    EXPECT_EQ(pdp_recv(id, 300, 0, 1), 0x80410709u);  // non-blocking, nothing left
}

TEST_F(SocketTest, ReceiveArgumentsAreChecked) {
    const std::uint32_t id = pdp();
    EXPECT_EQ(net("sceNetAdhocPdpRecv", {id + 9, 0, 0, kBuffer, kLength, 0, 1}), 0x80410701u);
    // The id is valid here and below, so the error comes from the null buffer and then from the
    // null length pointer.
    EXPECT_EQ(net("sceNetAdhocPdpRecv", {id, 0, 0, 0, kLength, 0, 1}), 0x80410711u);
    EXPECT_EQ(net("sceNetAdhocPdpRecv", {id, 0, 0, kBuffer, 0, 0, 1}), 0x80410711u);
}

TEST_F(SocketTest, BlockingReceiveTimesOutOnTheVirtualClock) {
    const std::uint32_t id = pdp();
    const std::uint64_t before = kernel.now_us();
    EXPECT_EQ(pdp_recv(id, 100, 500000, 0), 0x80410715u);
    // Exact equality holds because waiting moves the virtual clock, not real time, to the
    // deadline.
    EXPECT_EQ(kernel.now_us() - before, 500000u);
    EXPECT_EQ(link.timeouts, 1);
}

TEST_F(SocketTest, DeleteFromAnotherThreadWakesTheWaiter) {
    const std::uint32_t id = pdp();
    // Taken before the receive blocks, since afterwards the current thread is "other".
    varnel::Thread& waiter = *kernel.current_thread();
    spawn("other", 40);
    pdp_recv(id, 100, 0, 0);  // blocks; "other" runs
    ASSERT_EQ(current_name(), "other");
    EXPECT_EQ(waiter.status, ThreadStatus::waiting);
    EXPECT_EQ(net("sceNetAdhocPdpDelete", {id, 0}), 0u);
    // Putting "other" to sleep lets the woken thread run again.
    sleep_current();
    EXPECT_EQ(current_name(), "module_start");
    // The call's own return value was read before the wait ended, so the final answer is found in
    // the resumed thread's v0 register.
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], 0x80410701u);
    // The link counted no timeout, so it was the delete that ended the wait.
    EXPECT_EQ(link.timeouts, 0);
}

TEST_F(SocketTest, BlockingReceiveEndsWhenADatagramArrives) {
    const std::uint32_t id = pdp();
    spawn("other", 40);
    pdp_recv(id, 100, 0, 0);
    // Queued while "other" runs; the receiver picks it up once "other" sleeps.
    datagram(id, 12);
    sleep_current();
    EXPECT_EQ(current_name(), "module_start");
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], 0u);
    EXPECT_EQ(memory().load32(kLength), 12u);
}

// --- streams -------------------------------------------------------------------------------------

TEST_F(SocketTest, ListenAcceptAndTheWrongKindOfSocket) {
    const std::uint32_t l = listen(0);
    // A backlog of 0 reaches the link as 1, so one connection request can still queue.
    EXPECT_EQ(link.last_backlog, 1u);
    const std::uint32_t s = open_stream();
    // The two mistakes have different answers: accepting on a stream has a code of its own, while
    // using a listening socket as a stream counts as an unknown id.
    EXPECT_EQ(net("sceNetAdhocPtpAccept", {s, 0, 0, 0, 1}), 0x8040070Eu);
    EXPECT_EQ(net("sceNetAdhocPtpConnect", {l, 0, 1}), 0x80410701u);
    EXPECT_EQ(net("sceNetAdhocPtpSend", {l, kBuffer, kLength, 0, 1}), 0x80410701u);
    EXPECT_EQ(net("sceNetAdhocPtpAccept", {l, kSource, kPort, 0, 1}), 0x80410709u);
    const int incoming = link.incoming(int(l), kPeerMac, 9100);
    // Accept returns the id of the new stream, which cannot itself accept, as the last check
    // shows.
    EXPECT_EQ(net("sceNetAdhocPtpAccept", {l, kSource, kPort, 0, 1}), std::uint32_t(incoming));
    EXPECT_EQ(get_mac(kSource), kPeerMac);
    EXPECT_EQ(memory().load16(kPort), 9100);
    EXPECT_EQ(net("sceNetAdhocPtpAccept", {std::uint32_t(incoming), 0, 0, 0, 1}), 0x8040070Eu);
}

TEST_F(SocketTest, ConnectAnswersByStreamState) {
    const std::uint32_t s = open_stream();
    // The stream is not connected yet: flag 1 reports that at once, while the next call waits 300
    // ms of virtual time and is counted by the link as a timeout.
    EXPECT_EQ(net("sceNetAdhocPtpConnect", {s, 0, 1}), 0x80410709u);
    EXPECT_EQ(net("sceNetAdhocPtpConnect", {s, 300000, 0}), 0x80410715u);
    EXPECT_EQ(link.timeouts, 1);
    // Pairs of link state and answer. State 3 is the one that counts as connected.
    const std::pair<std::uint32_t, std::uint32_t> rows[] = {
        {3, 0}, {4, 0x80410718}, {5, 0x8041070C}, {0, 0x8041070B}};
    for (const auto& [state, expected] : rows) {
        link.streams[int(s)].info.state = state;
        EXPECT_EQ(net("sceNetAdhocPtpConnect", {s, 0, 1}), expected) << state;
    }
}

TEST_F(SocketTest, SendTakesWhatTheBufferHasRoomFor) {
    const std::uint32_t s = open_stream();
    FakeStream& stream = link.streams[int(s)];
    stream.info.state = 3;
    stream.info.send_queued = 4096;  // full
    // A zero length succeeds even on a full buffer, because there is nothing to make room for.
    memory().store32(kLength, 0);
    EXPECT_EQ(net("sceNetAdhocPtpSend", {s, kBuffer, kLength, 0, 1}), 0u);
    memory().store32(kLength, 100);
    EXPECT_EQ(net("sceNetAdhocPtpSend", {s, kBuffer, kLength, 0, 1}), 0x80410709u);
    // 4096 - 4000 leaves 96 bytes, so 96 of the 100 offered are taken and the length word is
    // lowered to match; the guest has to send the other 4 again.
    stream.info.send_queued = 4000;
    EXPECT_EQ(net("sceNetAdhocPtpSend", {s, kBuffer, kLength, 0, 1}), 0u);
    EXPECT_EQ(memory().load32(kLength), 96u);
    EXPECT_EQ(stream.sent.size(), 96u);
    EXPECT_EQ(net("sceNetAdhocPtpSend", {s, 0, kLength, 0, 1}), 0x80410711u);
}

TEST_F(SocketTest, ReceiveHandsOutWhatArrivedBeforeTheEnd) {
    const std::uint32_t s = open_stream();
    FakeStream& stream = link.streams[int(s)];
    stream.info.state = 3;
    memory().store32(kLength, 64);
    EXPECT_EQ(net("sceNetAdhocPtpRecv", {s, kBuffer, kLength, 0, 1}), 0x80410709u);
    // State 5 is the ended stream. Bytes that arrived earlier are handed out first, and the end is
    // reported only when none are left.
    stream.info.state = 5;
    stream.waiting = "0123456789";
    EXPECT_EQ(net("sceNetAdhocPtpRecv", {s, kBuffer, kLength, 0, 1}), 0u);
    EXPECT_EQ(memory().load32(kLength), 10u);
    EXPECT_EQ(get_text(kBuffer, 10), "0123456789");
    EXPECT_EQ(net("sceNetAdhocPtpRecv", {s, kBuffer, kLength, 0, 1}), 0x8041070Cu);
}

TEST_F(SocketTest, FlushWaitsForTheSendBufferToEmpty) {
    const std::uint32_t s = open_stream();
    FakeStream& stream = link.streams[int(s)];
    // Flushing needs a connected stream, even when nothing is queued.
    EXPECT_EQ(net("sceNetAdhocPtpFlush", {s, 0, 1}), 0x8041070Bu);
    stream.info.state = 3;
    EXPECT_EQ(net("sceNetAdhocPtpFlush", {s, 0, 1}), 0u);
    stream.info.send_queued = 10;
    EXPECT_EQ(net("sceNetAdhocPtpFlush", {s, 0, 1}), 0x80410709u);
    EXPECT_EQ(net("sceNetAdhocPtpFlush", {s, 20000, 0}), 0x80410715u);
    // Closing succeeds although 10 bytes are still queued, and the id is gone afterwards.
    EXPECT_EQ(net("sceNetAdhocPtpClose", {s, 0}), 0u);
    EXPECT_EQ(net("sceNetAdhocPtpClose", {s, 0}), 0x80410701u);
}

TEST_F(SocketTest, PtpStatListsWholeEntries) {
    const std::uint32_t l = listen();
    const std::uint32_t a = open_stream();
    const std::uint32_t b = open_stream();
    link.streams[int(l)].waiting = "xx";  // connection requests, not data
    link.streams[int(a)].info.state = 3;
    link.streams[int(a)].waiting = "abc";
    link.streams[int(a)].info.send_pending = 7;
    EXPECT_EQ(net("sceNetAdhocGetPtpStat", {0, 0}), 0x80410711u);
    // Without a buffer the call only reports the size needed: three sockets of 36 bytes make 108.
    EXPECT_EQ(net("sceNetAdhocGetPtpStat", {kCount, 0}), 0u);
    EXPECT_EQ(memory().load32(kCount), 108u);
    // Room for 92 bytes holds two whole entries; the 20 left over stay unused, and the count
    // becomes 72.
    memory().store32(kCount, 36 * 2 + 20);
    EXPECT_EQ(net("sceNetAdhocGetPtpStat", {kCount, kBuffer}), 0u);
    EXPECT_EQ(memory().load32(kCount), 72u);
    // Entries are linked by guest address, and the last one written holds 0 even though a third
    // socket exists.
    EXPECT_EQ(memory().load32(kBuffer), kBuffer + 36);
    EXPECT_EQ(memory().load32(kBuffer + 4), l);
    EXPECT_EQ(get_mac(kBuffer + 8), kOurMac);
    EXPECT_EQ(memory().load16(kBuffer + 20), 9000);
    EXPECT_EQ(memory().load32(kBuffer + 28), 0u);  // a listening socket holds no data
    EXPECT_EQ(memory().load32(kBuffer + 32), 1u);
    EXPECT_EQ(memory().load32(kBuffer + 36), 0u);
    EXPECT_EQ(memory().load32(kBuffer + 40), a);
    // Within an entry our MAC is at 8, the peer's at 14, our port at 20 and the peer's at 22, so
    // this reads 36 + 14.
    EXPECT_EQ(get_mac(kBuffer + 50), kPeerMac);
    EXPECT_EQ(memory().load16(kBuffer + 58), 9000);
    // The send figure at offset 24 comes from send_pending; the next word counts the three bytes
    // of "abc".
    EXPECT_EQ(memory().load32(kBuffer + 60), 7u);
    EXPECT_EQ(memory().load32(kBuffer + 64), 3u);
    // The guest sees the state one higher than the link's: 3 is shown as 4.
    EXPECT_EQ(memory().load32(kBuffer + 68), 4u);
    (void)b;
}

// --- guest ranges --------------------------------------------------------------------------------

TEST_F(SocketTest, HugeSendCountIsBoundedByGuestMemoryNotByHostBuffers) {
    // A buffer size of 4 GiB is accepted, so free room in the socket does not limit the send
    // below.
    const std::uint32_t s = net("sceNetAdhocPtpOpen", {kMac, 0, kPeer, 9000, 0xFFFFFFFF, 0, 0, 0});
    link.streams[int(s)].info.state = 3;
    memory().store32(kLength, 0xFFFFFFFF);
    // 4 GiB from near the end of RAM: the range is refused whole before the client sees it.
    EXPECT_THROW(net("sceNetAdhocPtpSend", {s, 0x09F00000, kLength, 0, 1}), quorvex::Error);
    // The refused send leaves no trace: no bytes reached the link and the length word is
    // unchanged.
    EXPECT_TRUE(link.streams[int(s)].sent.empty());
    EXPECT_EQ(memory().load32(kLength), 0xFFFFFFFFu);
    // A mapped range of the same guest values goes through at its real size.
    memory().store32(kLength, 0x1000);
    // 0x09FFF000 + 0x1000 is 0x0A000000, so this range ends exactly at the end of RAM.
    EXPECT_EQ(net("sceNetAdhocPtpSend", {s, 0x09FFF000, kLength, 0, 1}), 0u);
    EXPECT_EQ(link.streams[int(s)].sent.size(), 0x1000u);
}

TEST_F(SocketTest, ReceivesIntoUnmappedRangesRaiseTheMemoryError) {
    const std::uint32_t id = pdp();
    datagram(id, 64);
    memory().store32(kLength, 64);
    // The buffer starts 16 bytes before the end of RAM, so 64 bytes cannot fit. The error must
    // come before the datagram leaves the queue, or it would be lost.
    EXPECT_THROW(net("sceNetAdhocPdpRecv", {id, 0, 0, 0x0A000000 - 16, kLength, 0, 1}),
                 quorvex::Error);
    EXPECT_EQ(link.inbox[int(id)].size(), 1u);  // still queued
    const std::uint32_t s = open_stream();
    link.streams[int(s)].info.state = 3;
    link.streams[int(s)].waiting = std::string(64, 'w');
    EXPECT_THROW(net("sceNetAdhocPtpRecv", {s, 0x0A000000 - 16, kLength, 0, 1}), quorvex::Error);
    // Streams keep the same rule: a failed copy consumes nothing.
    EXPECT_EQ(link.streams[int(s)].waiting.size(), 64u);
}

}  // namespace
}  // namespace adhoc_guest_test

namespace adhoc_guest_test {
namespace {

// While tracing, every answer and every wait leaves one line with the thread and virtual time.
TEST_F(SocketTest, TraceLinesOfAnAnswerAndAWait) {
    const std::uint32_t id = pdp();
    // The trace line prints the return address, so the register gets a known value first.
    cpu().gpr[AllegrexContext::kRa] = 0x08804444;
    adhoc::Client::set_tracing(true);
    adhoc_test_log_mark();
    memory().store32(kLength, 100);
    net("sceNetAdhocPdpRecv", {id, 0, 0, kBuffer, kLength, 500000, 0});
    adhoc::Client::set_tracing(false);
    // The arguments appear as the guest passed them: 500000 is 0x0007A120, and the buffer and
    // length word are addresses above kData.
    const std::string args = quorvex::hex32(id) +
                             ", 0x00000000, 0x00000000, 0x09001000, 0x09000020, 0x0007A120, "
                             "0x00000000";
    EXPECT_TRUE(logged("[adhoc] sceNetAdhocPdpRecv(" + args +
                       ") waits up to 500ms ra=0x08804444 thread=module_start t=0ms"));
    // The wait ends in the idle loop, where no guest thread is current.
    EXPECT_TRUE(logged(
        "[adhoc] sceNetAdhocPdpRecv ends = 0x80410715 (timed out) thread=interrupt t=500ms"));
}

}  // namespace
}  // namespace adhoc_guest_test
