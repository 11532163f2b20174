/*
 * Answers the guest's movie player calls on top of the demultiplexer and the two decoders. Calls
 * other than creation find their player by the handle word. There is no thread here, so the file
 * is read and decoded when the guest asks for a picture or for sound, and both requests feed the
 * same demultiplexer from one read position. Pictures are chosen by a clock that follows elapsed
 * time until the first sound is handed over and the delivered samples after that. A guest creates
 * a player, sets a movie, starts it and fetches data; update notices the end.
 */
#include "movie/psmf_player.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "audio/atrac_decoder.h"
#include "hle/io/file_io.h"
#include "hle/io/io_state.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "movie/avc_decoder.h"
#include "movie/decoder_probe.h"
#include "movie/picture.h"
#include "movie/picture_pixels.h"
#include "movie/psmf_demuxer.h"
#include "movie/psmf_header.h"
#include "platform/byte_order.h"
#include "platform/log_once.h"
#include "profile/env.h"
#include "runtime/base/error.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

using movie::AccessUnit;
using movie::Picture;

constexpr std::string_view kModule = "scePsmfPlayer";

constexpr std::uint32_t kErrorBadAddress = 0x800200d2;
constexpr std::uint32_t kErrorState = 0x80616001;
constexpr std::uint32_t kErrorBufferTooSmall = 0x80616005;
constexpr std::uint32_t kErrorBadValue = 0x80616006;
constexpr std::uint32_t kErrorOutOfRange = 0x80616008;
constexpr std::uint32_t kErrorNoData = 0x8061600c;
constexpr std::uint32_t kErrorPlayerExists = 0x80618005;
constexpr std::int32_t kLowestThreadPriority = 16;
constexpr std::int32_t kHighestThreadPriority = 109;
constexpr std::uint32_t kPlayerVersion = 1;

constexpr std::uint32_t kMinimumBuffer = 0x285800;
constexpr std::uint32_t kPackSize = 2048;
constexpr std::uint32_t kHeaderRead = 2048;
// The shortest read that still holds bytes 142 and 143, the first stream's picture size.
constexpr std::uint32_t kHeaderMinimum = 144;
constexpr std::uint32_t kMaxStreams = 128;
// Must stay a multiple of kPackSize (now 32 packs): feed_player cuts a chunk from its start and
// moves on by its whole length, so a pack crossing two chunks would be lost.
constexpr std::uint64_t kReadChunk = 65536;
constexpr std::uint32_t kAudioFrames = 2048;
// Two 16-bit channels a sample frame, 8192 bytes: the size the guest is told and the room its
// buffer must have.
constexpr std::uint32_t kAudioBytes = kAudioFrames * 4;
constexpr std::uint32_t kAtracFrameHeaderBytes = 8;
constexpr std::uint32_t kPathLimit = 256;
constexpr std::int64_t kFrameTicks = 3003;
constexpr std::int32_t kPaused = 3;
constexpr std::int32_t kMaxPlayMode = 5;
constexpr std::uint32_t kMode8888 = 3;

// Handlers compare these by order, so the values must keep rising: a test for less than
// kStatusPlaying lets a finished movie through, and its last picture can still be fetched.
constexpr std::int32_t kStatusCreated = 1;
constexpr std::int32_t kStatusReady = 2;
constexpr std::int32_t kStatusPlaying = 4;
constexpr std::int32_t kStatusFinished = 512;

// A player's settings and movie, which survive a restart, followed by the state of the current
// run, which restart_player puts back. A new field of the second kind has to be reset there as
// well, or the next loop or start inherits it.
struct PsmfPlayer {
    std::int32_t status = kStatusCreated;
    std::int32_t pixel_mode = 3;
    bool loop = false;
    std::int32_t play_mode = 0;
    std::int32_t play_speed = 0;
    std::string path;
    std::uint64_t stream_offset = 0;
    std::uint64_t stream_size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t video_streams = 0;
    std::int32_t audio_streams = 0;
    std::int32_t pcm_streams = 0;
    std::int64_t length_ticks = 0;  // the header's presentation end minus its start
    // Counted from stream_offset and shared by picture and sound requests; equal to stream_size
    // once nothing more is to be read, also after a failed read.
    std::uint64_t bytes_read = 0;
    std::unique_ptr<movie::PsmfDemuxer> demuxer = std::make_unique<movie::PsmfDemuxer>();
    std::unique_ptr<movie::AvcDecoder> avc = std::make_unique<movie::AvcDecoder>();
    std::unique_ptr<audio::AtracDecoder> atrac = std::make_unique<audio::AtracDecoder>();
    std::optional<Picture> picture;
    std::optional<AccessUnit> pending_unit;
    // Stamp of the first unit, taken off later ones so that the movie's time starts at 0; -1 until
    // known.
    std::int64_t base_pts = -1;
    std::int64_t picture_pts = -1;
    bool video_ended = false;
    bool audio_ended = false;
    std::uint64_t audio_samples = 0;
    std::uint64_t start_us = 0;
    bool audio_clock = false;
    std::uint64_t audio_end_us = 0;  // when the audio ran out, for the clock after it
};

// The player service's part: each player by the guest address of its handle word.
struct PsmfPlayers : RunPart {
    // The key is also the value create stores in the handle word, so a copy of that word at
    // another address finds the same player.
    std::map<std::uint32_t, std::unique_ptr<PsmfPlayer>> players;

    // The player whose handle word lies at `handle`, or none.
    PsmfPlayer* find(const quorvex::GuestMemory& memory, std::uint32_t handle) const {
        // An unmapped handle is thus treated like an unknown one, and callers answer both with
        // kErrorState.
        if (!memory.contains(handle, 4)) return nullptr;
        const auto found = players.find(memory.load32(handle));
        return found != players.end() ? found->second.get() : nullptr;
    }
};

bool player_trace_on() {
    static const bool on = env_set("TRACE_MPEG");
    return on;
}

// How the player's trace lines begin.
inline constexpr char kPlayerTag[] = "[psmfplayer]";

using PlayerAnswer = HleAnswer;
using Word = GuestPtr<std::uint32_t>;

// What "scePsmfPlayerCreate" is given: the player's buffer, its size and thread priority.
struct GuestPlayerData {
    std::uint32_t buffer;
    std::uint32_t buffer_size;
    std::uint32_t thread_priority;
};

// What "scePsmfPlayerStart" is given: the codecs and streams to play, the mode and speed.
struct GuestPlayInfo {
    std::uint32_t video_codec;
    std::uint32_t video_stream;
    std::uint32_t audio_codec;
    std::uint32_t audio_stream;
    std::uint32_t play_mode;
    std::uint32_t play_speed;
};

// The picture request of "scePsmfPlayerGetVideoData": row length and buffer in, time out.
struct GuestVideoData {
    std::uint32_t frame_width;
    std::uint32_t frame_buffer;
    std::uint32_t display_pts;
};

// What "scePsmfPlayerGetPsmfInfo" reports.
struct GuestPsmfInfo {
    std::uint32_t length_ticks;
    std::uint32_t video_streams;
    std::uint32_t audio_streams;
    std::uint32_t pcm_streams;
    std::uint32_t player_version;
};

template <typename T>
bool mapped(const quorvex::GuestMemory& memory, GuestPtr<T> record) {
    return memory.contains(record.address(), sizeof(T));
}

std::uint32_t be32(const std::uint8_t* bytes) { return platform::load_be32(bytes); }

// Puts the run back to the movie's beginning but keeps path, settings and status; changing the
// status is left to the callers. Demultiplexer and decoders are replaced so that no queued unit or
// decoder state carries over. audio_end_us can keep its old value, since it is read only after
// audio_ended, which get_audio_data sets together with it.
void restart_player(const Kernel& kernel, PsmfPlayer& player) {
    player.bytes_read = 0;
    player.demuxer = std::make_unique<movie::PsmfDemuxer>();
    player.avc = std::make_unique<movie::AvcDecoder>();
    player.avc->open();
    player.atrac = std::make_unique<audio::AtracDecoder>();
    player.picture.reset();
    player.pending_unit.reset();
    player.base_pts = player.picture_pts = -1;
    player.video_ended = player.audio_ended = false;
    player.audio_samples = 0;
    player.audio_clock = false;
    player.start_us = kernel.now_us();
}

// Fills in the movie's fields from its first 2048 bytes and leaves the status to set_psmf. The
// buffer starts zeroed, so what a shorter file does not supply reads as 0.
std::uint32_t read_movie_header(IoState& io, PsmfPlayer& player, const std::string& path) {
    std::vector<std::uint8_t> header(kHeaderRead);
    const std::int64_t got = read_guest_file(io, path, 0, header.data(), header.size());
    if (got < static_cast<std::int64_t>(kHeaderMinimum) || header[0] != 'P' || header[1] != 'S' ||
        header[2] != 'M' || header[3] != 'F')
        return kErrorBadAddress;
    player.path = path;
    player.stream_offset = be32(&header[8]);
    player.stream_size = be32(&header[12]);
    const std::uint32_t count = std::uint32_t{header[128]} << 8 | header[129];
    if (count > kMaxStreams) return kErrorBadAddress;
    player.video_streams = player.audio_streams = player.pcm_streams = 0;
    // Stops at the last entry that lies whole in the bytes read: i = 118 ends at 2034, so at most
    // 119 streams are counted.
    for (std::uint32_t i = 0; i < count && 146 + 16 * i < kHeaderRead; ++i) {
        const std::uint8_t id = header[130 + 16 * i];
        if (id > 0xDF) ++player.video_streams;
        if (id == 0xBD) ++player.audio_streams;
    }
    player.length_ticks = 0;
    // Gives nothing for a table longer than the bytes read (120 entries would need 2050), and then
    // length and PCM count stay 0 without failing the call.
    if (const std::optional<movie::PsmfHeader> parsed = movie::parse_psmf_header(header)) {
        player.length_ticks = parsed->end_time - parsed->start_time;
        const auto pcm = static_cast<std::int32_t>(
            std::count_if(parsed->streams.begin(), parsed->streams.end(),
                          [](const movie::PsmfStream& stream) { return stream.type() == 2; }));
        player.pcm_streams = pcm;
        // PCM entries were counted as audio above because they share id 0xBD. Two such entries
        // with private ids 0x00 and 0x10 end as one audio and one PCM stream.
        player.audio_streams -= pcm;
    }
    // Entry 0 starts at 130 and keeps its size in bytes 12 and 13, in units of 16 pixels: 30 and
    // 17 give 480x272.
    player.width = 16 * header[142];
    player.height = 16 * header[143];
    return 0;
}

// Reads packs from the file until the demultiplexer holds a unit of the kind or the stream is
// read whole; a failed or short read ends the stream where it stands.
template <bool (movie::PsmfDemuxer::*Ready)() const>
void feed_player(IoState& io, PsmfPlayer& player) {
    std::vector<std::uint8_t> chunk;
    // Packs can carry both kinds, so looking for one also queues units of the other for a later
    // request.
    while (!((*player.demuxer).*Ready)() && player.bytes_read < player.stream_size) {
        const std::uint64_t wanted = std::min(player.stream_size - player.bytes_read, kReadChunk);
        chunk.resize(wanted);
        const std::int64_t got = read_guest_file(
            io, player.path, player.stream_offset + player.bytes_read, chunk.data(), wanted);
        if (got < 1) {
            // Counting the stream as read keeps the next call from trying the file again.
            player.bytes_read = player.stream_size;
            break;
        }
        const auto length = static_cast<std::uint64_t>(got);
        for (std::uint64_t at = 0; at + kPackSize <= length; at += kPackSize)
            player.demuxer->push_pack(std::span(chunk).subspan(at, kPackSize));
        player.bytes_read += length;
        if (length < wanted) player.bytes_read = player.stream_size;
    }
    if (player.bytes_read >= player.stream_size) player.demuxer->end_of_stream();
}

std::int64_t ticks_since(const Kernel& kernel, std::uint64_t then_us) {
    return static_cast<std::int64_t>(kernel.now_us() - then_us) * 90000 / 1000000;
}

// Once the audio has run out its clock would stand still and the pictures after it would never
// come due: the time since then runs on from where the audio stopped.
std::int64_t player_clock(const Kernel& kernel, const PsmfPlayer& player) {
    if (!player.audio_clock) return ticks_since(kernel, player.start_us);
    const std::int64_t audio = static_cast<std::int64_t>(player.audio_samples) * 90000 / 44100;
    return player.audio_ended ? audio + ticks_since(kernel, player.audio_end_us) : audio;
}

// Decodes units in stream order until one lies ahead of the clock. Late units are decoded rather
// than skipped, because later pictures may be predicted from them, and only the newest picture is
// kept. The clock is read once, so time spent decoding does not lengthen the loop.
void advance_video(Kernel& kernel, PsmfPlayer& player) {
    const std::int64_t t = player_clock(kernel, player);
    for (;;) {
        if (!player.pending_unit) {
            feed_player<&movie::PsmfDemuxer::video_ready>(io_state(kernel), player);
            player.pending_unit = player.demuxer->pop_video();
            if (!player.pending_unit) {
                Picture last;
                // The decoder may still hold back a picture, which is fetched before the video
                // counts as ended.
                if (player.avc->drain(last)) player.picture = std::move(last);
                player.video_ended = true;
                return;
            }
        }
        std::int64_t p = player.pending_unit->pts;
        if (p < 0) {
            if (player.base_pts < 0) {
                player.base_pts = 0;
                p = 0;
            } else {
                // A unit without a stamp follows the previous one by a frame: with base 90000 and
                // picture_pts 6006 it gets 99009, shown at 9009.
                p = player.picture_pts + player.base_pts + kFrameTicks;
            }
        }
        if (p >= 0 && player.base_pts < 0) player.base_pts = p;
        // Until there is a picture, units are decoded without waiting, so the first request can be
        // answered even if the decoder needs several units before it gives one.
        if (player.picture && t < p - player.base_pts) return;
        Picture decoded;
        if (player.avc->decode(player.pending_unit->data, decoded))
            player.picture = std::move(decoded);
        player.picture_pts = p - player.base_pts;
        player.pending_unit.reset();
    }
}

// Packs RGBA into 16-bit pixels in the same buffer, low byte first. Going forward is what makes
// this work: pixel x is read from 4x and written to 2x, so no unread pixel is overwritten.
void pack_row(std::vector<std::uint8_t>& rgba, std::size_t count, std::uint32_t mode) {
    const auto pack = [mode](const std::uint8_t* p) -> std::uint16_t {
        switch (mode) {
        case 1:
            return static_cast<std::uint16_t>(0x8000 | (p[2] >> 3) << 10 | (p[1] >> 3) << 5 |
                                              (p[0] >> 3));
        case 2:
            return static_cast<std::uint16_t>(0xF000 | (p[2] >> 4) << 8 | (p[1] >> 4) << 4 |
                                              (p[0] >> 4));
        default:
            // Red lands in the low bits: red 255, green 128, blue 0 become 32 << 5 | 31 = 0x041F.
            return static_cast<std::uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | (p[0] >> 3));
        }
    };
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint16_t value = pack(&rgba[4 * x]);
        rgba[2 * x] = static_cast<std::uint8_t>(value);
        rgba[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
    }
}

// Each row's destination is checked before it is written: the first unmapped row ends it.
void write_player_picture(quorvex::GuestMemory& memory, const PsmfPlayer& player,
                          const Picture& picture, std::uint32_t address, std::uint32_t stride) {
    // A header height of 0 means the picture's own height counts; otherwise the smaller of the
    // two, which leaves out decoded rows beyond the movie's height. The width below follows the
    // same rule.
    const std::int32_t rows =
        player.height == 0 ? picture.height : std::min(player.height, picture.height);
    std::int64_t pixels = std::min<std::int64_t>(picture.width, stride);
    if (player.width != 0) pixels = std::min<std::int64_t>(pixels, player.width);
    if (rows <= 0 || pixels <= 0) return;
    const auto mode = static_cast<std::uint32_t>(player.pixel_mode);
    const std::uint32_t bytes_per_pixel = mode == kMode8888 ? 4 : 2;
    const auto count = static_cast<std::size_t>(pixels);
    std::vector<std::uint8_t> row(count * 4);
    for (std::int32_t r = 0; r < rows; ++r) {
        const std::uint32_t target =
            address + static_cast<std::uint32_t>(r) * stride * bytes_per_pixel;
        const std::size_t length = count * bytes_per_pixel;
        if (!memory.contains(target, length)) return;
        movie::convert_picture_row(picture, r, count, row);
        if (mode != kMode8888) pack_row(row, count, mode);
        memory.copy_in(target, std::span(row).first(length));
    }
}

// --- handlers ------------------------------------------------------------------------------

PlayerAnswer answer(std::uint32_t result, std::string detail = {}) {
    return {result, std::move(detail)};
}

// Creating, deleting, starting and stopping a player wait on the console for its threads, and
// the other ready threads run meanwhile.
PlayerAnswer answer_after_wait(std::string detail = {}) { return {0, std::move(detail), true}; }

// The first refusals leave the guest's handle word as it was, while a bad priority or a small
// buffer sets it to 0. The new player goes through restart_player, which opens its video decoder.
PlayerAnswer create(const Kernel& kernel, quorvex::GuestMemory& memory, PsmfPlayers& players,
                    Word handle, GuestPtr<GuestPlayerData> data) {
    if (!mapped(memory, handle) || !mapped(memory, data)) return answer(kErrorBadAddress);
    // The library has one player at a time.
    if (!players.players.empty()) return answer(kErrorPlayerExists);
    const GuestPlayerData request = data.load();
    const auto priority = static_cast<std::int32_t>(request.thread_priority);
    if (priority < kLowestThreadPriority || priority > kHighestThreadPriority) {
        handle.store(0);
        return answer(kErrorOutOfRange);
    }
    if (request.buffer_size < kMinimumBuffer) {
        handle.store(0);
        return answer(kErrorBufferTooSmall);
    }
    auto player = std::make_unique<PsmfPlayer>();
    restart_player(kernel, *player);
    players.players[handle.address()] = std::move(player);
    handle.store(handle.address());
    return answer_after_wait();
}

PlayerAnswer destroy(quorvex::GuestMemory& memory, PsmfPlayers& players, Word handle) {
    if (players.find(memory, handle.address()) == nullptr) return answer(kErrorState);
    players.players.erase(handle.load());
    handle.store(0);
    return answer_after_wait();
}

PlayerAnswer set_psmf(PsmfPlayer& player, IoState& io, quorvex::GuestMemory& memory,
                      std::uint32_t path_address) {
    // A player with a movie must release it before taking another; a failed header read leaves the
    // status, so the call can be repeated.
    if (player.status != kStatusCreated) return answer(kErrorState);
    const std::string path = read_cstring(memory, path_address, kPathLimit);
    const std::uint32_t result = read_movie_header(io, player, path);
    if (result == 0) player.status = kStatusReady;
    return answer(result, path + " " + std::to_string(player.width) + "x" +
                              std::to_string(player.height) +
                              " video=" + std::to_string(player.video_streams) +
                              " audio=" + std::to_string(player.audio_streams) +
                              " size=" + std::to_string(player.stream_size));
}

PlayerAnswer release_psmf(PsmfPlayer& player, const Kernel& kernel) {
    if (player.status <= kStatusCreated) return answer(kErrorState);
    restart_player(kernel, player);
    player.status = kStatusCreated;
    return answer(0);
}

// Accepts a ready, playing or finished player and begins from the first pack each time. The checks
// come before the first change, so a refused call leaves the current run going.
PlayerAnswer start(PsmfPlayer& player, const Kernel& kernel, quorvex::GuestMemory& memory,
                   GuestPtr<GuestPlayInfo> info, std::uint32_t start_time) {
    if (player.status == kStatusCreated) return answer(kErrorState);
    if (!mapped(memory, info)) return answer(kErrorBadAddress);
    const GuestPlayInfo play = info.load();
    const auto stream = static_cast<std::int32_t>(play.video_stream);
    const auto mode = static_cast<std::int32_t>(play.play_mode);
    if (mode > kMaxPlayMode) return answer(kErrorOutOfRange);
    if (stream >= player.video_streams) return answer(kErrorBadValue);
    if (start_time != 0)
        log_once("psmfplayer-seek",
                 "[psmfplayer] starting a movie part-way through is not implemented; it starts "
                 "from the beginning");
    player.play_mode = mode;
    player.play_speed = static_cast<std::int32_t>(play.play_speed);
    restart_player(kernel, player);
    player.status = kStatusPlaying;
    return answer_after_wait("mode=" + std::to_string(mode));
}

// Changes just the status: the data calls refuse until start, which clears the old run.
PlayerAnswer stop(PsmfPlayer& player) {
    if (player.status < kStatusPlaying) return answer(kErrorState);
    player.status = kStatusReady;
    return answer_after_wait();
}

PlayerAnswer break_player(PsmfPlayer&) { return answer(0); }

bool audio_done(const PsmfPlayer& player) {
    // Sound the guest has not asked for (no audio clock yet) must not hold up the end of the
    // movie, since audio_ended is set by its requests alone.
    return player.audio_streams == 0 || !player.audio_clock || player.audio_ended;
}

// Notices the end of a movie for the guest: both streams must have run out while playing, and then
// the run starts over or the status becomes kStatusFinished, which get_current_status reports.
PlayerAnswer update(PsmfPlayer& player, const Kernel& kernel) {
    if (player.status < kStatusPlaying) return answer(kErrorState);
    if (player.status == kStatusPlaying && player.video_ended && audio_done(player)) {
        if (player.loop)
            restart_player(kernel, player);
        else
            player.status = kStatusFinished;
    }
    return answer(0);
}

PlayerAnswer get_video_data(PsmfPlayer& player, Kernel& kernel, quorvex::GuestMemory& memory,
                            GuestPtr<GuestVideoData> data) {
    if (player.status < kStatusPlaying) return answer(kErrorState);
    if (!mapped(memory, data)) return answer(kErrorBadAddress);
    if (player.play_mode != kPaused) advance_video(kernel, player);
    if (!player.picture) return answer(kErrorNoData, "no picture yet");
    const GuestVideoData request = data.load();
    // Odd row lengths are rounded down and 0 stands for 512, so 481 gives 480 and 1 gives 512.
    const std::uint32_t given = request.frame_width & ~1u;
    const std::uint32_t stride = given == 0 ? 512 : given;
    write_player_picture(memory, player, *player.picture, request.frame_buffer, stride);
    const Word display_pts(memory, data.address() + offsetof(GuestVideoData, display_pts));
    display_pts.store(static_cast<std::uint32_t>(std::max<std::int64_t>(0, player.picture_pts)));
    return answer(0, "pts=" + std::to_string(player.picture_pts));
}

// Hands over one frame of 2048 stereo samples and moves the clock that paces the pictures. The
// buffer is checked before a unit is popped, so a refused call loses no sound.
PlayerAnswer get_audio_data(PsmfPlayer& player, Kernel& kernel, quorvex::GuestMemory& memory,
                            std::uint32_t buffer) {
    if (player.status < kStatusPlaying) return answer(kErrorState);
    if (!memory.contains(buffer, kAudioBytes)) return answer(kErrorBadAddress);
    if (player.play_mode == kPaused || player.audio_streams == 0) return answer(kErrorNoData);
    feed_player<&movie::PsmfDemuxer::audio_ready>(io_state(kernel), player);
    const std::optional<AccessUnit> unit = player.demuxer->pop_audio();
    if (!unit) {
        // Kept from the first empty request; moving it on later ones would hold the clock still.
        if (!player.audio_ended) player.audio_end_us = kernel.now_us();
        player.audio_ended = true;
        return answer(kErrorNoData, "end");
    }
    std::array<std::int16_t, kAudioFrames * 2> samples{};
    const std::uint64_t frame_bytes = player.demuxer->audio_frame_size();
    // Opened on the first frame, with the size from the header less its 8 bytes: 752 becomes 744.
    if (!player.atrac->is_open() && frame_bytes > kAtracFrameHeaderBytes) {
        const std::uint32_t channels = player.demuxer->audio_channels();
        player.atrac->open(audio::AtracCodec::atrac3plus, channels == 0 ? 1 : channels,
                           static_cast<std::uint32_t>(frame_bytes - kAtracFrameHeaderBytes), {});
    }
    // The samples start zeroed, so an unopened decoder gives silence; the buffer is still filled
    // and the clock still advances.
    const bool decoded = player.atrac->is_open() && player.atrac->decode(unit->data, samples) != 0;
    std::array<std::uint8_t, kAudioBytes> bytes;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto value = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<std::uint8_t>(value);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    memory.copy_in(buffer, bytes);
    // The audio clock takes over where elapsed time stands, so pictures do not jump back: sound
    // first fetched after half a second starts at 45000 ticks, 22050 samples.
    if (!player.audio_clock) {
        player.audio_samples =
            static_cast<std::uint64_t>(ticks_since(kernel, player.start_us)) * 44100 / 90000;
        player.audio_clock = true;
    }
    player.audio_samples += kAudioFrames;
    return answer(0, decoded ? std::string{} : "silent");
}

PlayerAnswer get_audio_out_size(PsmfPlayer&) { return answer(kAudioBytes); }

PlayerAnswer get_current_status(PsmfPlayer& player) {
    if (player.status == 0) return answer(kErrorState);
    return answer(static_cast<std::uint32_t>(player.status));
}

PlayerAnswer get_psmf_info(PsmfPlayer& player, quorvex::GuestMemory& memory,
                           GuestPtr<GuestPsmfInfo> info, Word width, Word height) {
    if (player.status <= kStatusCreated) return answer(kErrorState);
    if (!mapped(memory, info)) return answer(kErrorBadAddress);
    info.store({static_cast<std::uint32_t>(player.length_ticks),
                static_cast<std::uint32_t>(player.video_streams),
                static_cast<std::uint32_t>(player.audio_streams),
                static_cast<std::uint32_t>(player.pcm_streams), kPlayerVersion});
    // Both outputs are optional: a null or unmapped address is passed over without an error.
    if (width && mapped(memory, width)) width.store(static_cast<std::uint32_t>(player.width));
    if (height && mapped(memory, height)) height.store(static_cast<std::uint32_t>(player.height));
    return answer(0, std::to_string(player.width) + "x" + std::to_string(player.height));
}

PlayerAnswer config_player(PsmfPlayer& player, std::uint32_t kind, std::uint32_t setting) {
    const auto value = static_cast<std::int32_t>(setting);
    switch (kind) {
    case 0:
        if (setting > 1) return answer(kErrorOutOfRange);
        // Setting 0 turns looping on and 1 turns it off.
        player.loop = setting == 0;
        return answer(0);
    case 1:
        // Checked as a signed value so that 0xFFFFFFFF is -1, which selects the default mode 3.
        if (value < -1 || value > 3) return answer(kErrorOutOfRange);
        player.pixel_mode = value == -1 ? 3 : value;
        return answer(0);
    default: return answer(kErrorBadValue);
    }
}

PlayerAnswer change_play_mode(PsmfPlayer& player, std::uint32_t mode) {
    if (player.status < kStatusPlaying) return answer(kErrorState);
    if (mode > kMaxPlayMode) return answer(kErrorBadValue);
    player.play_mode = static_cast<std::int32_t>(mode);
    return answer(0);
}

// The typed function of a function on a player: the player whose handle word lies at a0, or
// kErrorState.
template <auto Handler>
struct PlayerCall;

template <typename... Params, PlayerAnswer (*Handler)(PsmfPlayer&, Params...)>
struct PlayerCall<Handler> {
    // Puts the lookup in front of a handler: the handler's own parameters after the player are
    // passed on unchanged, and it can rely on the player existing.
    static PlayerAnswer run(quorvex::GuestMemory& memory, PsmfPlayers& players,
                            std::uint32_t handle, Params... params) {
        PsmfPlayer* player = players.find(memory, handle);
        return player == nullptr ? answer(kErrorState) : Handler(*player, params...);
    }
};

// A function of the player: its name, how it is added (a typed function on the binder) and how
// many argument words its trace line shows.
struct PlayerFunction {
    std::string_view name;
    void (HleRegistrar::*add)(std::string_view module, std::string_view name);
    // Indexes kHleCallPrinters, so it must stay within that table.
    std::size_t traced;
};
template <auto Function>
constexpr PlayerFunction player_function(std::string_view name, std::size_t traced) {
    // The member pointer hides the handler's signature, which lets functions with different
    // parameters share one table.
    return {name, &HleRegistrar::add<Function>, traced};
}

constexpr PlayerFunction kCreate = player_function<&create>("scePsmfPlayerCreate", 2);
constexpr PlayerFunction kSetPsmf =
    player_function<&PlayerCall<&set_psmf>::run>("scePsmfPlayerSetPsmf", 2);
constexpr PlayerFunction kPlayerFunctions[] = {
    player_function<&destroy>("scePsmfPlayerDelete", 1),
    kSetPsmf,
    player_function<&PlayerCall<&release_psmf>::run>("scePsmfPlayerReleasePsmf", 1),
    player_function<&PlayerCall<&start>::run>("scePsmfPlayerStart", 3),
    player_function<&PlayerCall<&stop>::run>("scePsmfPlayerStop", 1),
    player_function<&PlayerCall<&break_player>::run>("scePsmfPlayerBreak", 1),
    player_function<&PlayerCall<&update>::run>("scePsmfPlayerUpdate", 1),
    player_function<&PlayerCall<&get_video_data>::run>("scePsmfPlayerGetVideoData", 2),
    player_function<&PlayerCall<&get_audio_data>::run>("scePsmfPlayerGetAudioData", 2),
    player_function<&PlayerCall<&get_audio_out_size>::run>("scePsmfPlayerGetAudioOutSize", 1),
    player_function<&PlayerCall<&get_current_status>::run>("scePsmfPlayerGetCurrentStatus", 1),
    player_function<&PlayerCall<&get_psmf_info>::run>("scePsmfPlayerGetPsmfInfo", 4),
    player_function<&PlayerCall<&config_player>::run>("scePsmfPlayerConfigPlayer", 3),
    player_function<&PlayerCall<&change_play_mode>::run>("scePsmfPlayerChangePlayMode", 3),
};

// Adds the function with the trace hook of its line while the trace is on.
void add_player_function(HleRegistrar& registrar, const PlayerFunction& function,
                         std::string_view name) {
    registrar.trace(kModule,
                    player_trace_on() ? kHleCallPrinters<kPlayerTag>[function.traced] : nullptr);
    (registrar.*function.add)(kModule, name);
}

void register_player(HleRegistrar& registrar) {
    // Adding the functions changes the module's trace hook, so the earlier one is kept and put
    // back at the end.
    const HleTraceHook before = registrar.trace_hook(kModule);
    add_player_function(registrar, kCreate, kCreate.name);
    for (const PlayerFunction& function : kPlayerFunctions) {
        add_player_function(registrar, function, function.name);
        // Placed right after its twin because the trace hook set for that one is still in force.
        if (function.name == kSetPsmf.name)
            // The same call with callbacks, traced as it is; bound only when the table names it.
            registrar.try_add<&PlayerCall<&set_psmf>::run>(kModule, "scePsmfPlayerSetPsmfCB");
    }
    registrar.trace(kModule, before);
}

}  // namespace

void register_psmfplayer(HleRegistrar& registrar) {
    // Without a video decoder none of these functions is registered.
    if (movie::avc_decoder_available()) register_player(registrar);
}

}  // namespace varnel
