#include "support/recordings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "frame/number_text.h"
#include "frame/process.h"

namespace bw::test {

namespace {
// ASSERT_TRUE returns from this function only: the test is marked as failed, but the caller goes
// on behind the call and may find no file.
void must_run(const std::vector<std::string>& argv, const std::string& what) {
  const auto made = run_capture(argv, {.out = Io::pipe, .err = Io::pipe});
  ASSERT_TRUE(made && made->status == 0) << what << ": " << (made ? made->out + made->err : made.error);
}
// Twelve bits count from 0 to 4095, which at 25 frames a second lasts a little under 164 seconds
// before the numbers repeat.
constexpr int BITS = 12;
constexpr int BAR_WIDTH = 15;  // 12 bars fill 180 pixels

// Black picture, white bar i when bit i of the frame number is set.
std::string barcode_source(const std::string& sar, int seconds, const std::string& rate) {
  std::string graph = "color=c=black:s=180x96:r=" + rate + ":d=" + std::to_string(seconds);
  for (int i = 0; i < BITS; ++i) {
    // Frame 5 is binary 101: floor(5/1) and floor(5/4) are odd, floor(5/2) is even, so bars 0 and
    // 2 are white, at x=0 and x=30. The lowest bit stands leftmost. The single quotes keep the
    // commas of the expression from ending the filter.
    graph += ",drawbox=x=" + std::to_string(i * BAR_WIDTH) + ":y=0:w=" + std::to_string(BAR_WIDTH) +
             ":h=96:color=white:t=fill:enable='mod(floor(n/" + std::to_string(1 << i) + "),2)'";
  }
  // setsar only marks the shape of the pixels; the stored picture stays 180x96, so the bars keep
  // their places.
  return graph + ",setsar=" + sar + ",format=yuv420p";
}

}  // namespace

// With scene-cut detection off, key frames fall on frames 0, 50, 100 and so on, whatever the
// picture shows.
const std::vector<std::string> H264_WITH_BFRAMES{"-c:v", "libx264", "-preset", "veryfast", "-g", "50",
                                                 "-keyint_min", "50", "-sc_threshold", "0", "-bf", "2"};

std::string beep_source(double seconds) {
  // t is the time in seconds, so mod(t,1) is below 0.1 only in the first tenth of a second; for
  // the rest the expression gives 0, which is silence.
  return "aevalsrc='if(lt(mod(t,1),0.1),0.8*sin(2*PI*1000*t),0)':s=48000:c=stereo:d=" + std::to_string(seconds);
}

void make_numbered_recording(const std::string& path, const std::string& sar,
                             const std::vector<std::string>& codec_words, int seconds, const std::string& rate,
                             double sound_seconds) {
  // A negative sound_seconds makes the sound as long as the picture; zero or more is taken as the
  // length itself.
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                barcode_source(sar, seconds, rate), "-f", "lavfi", "-i",
                                beep_source(sound_seconds >= 0 ? sound_seconds : seconds)};
  // ffmpeg applies options to the next file named, so the codec words must stand behind both
  // inputs and before the output path.
  argv.insert(argv.end(), codec_words.begin(), codec_words.end());
  argv.push_back(path);
  must_run(argv, path);
}

namespace {

// Goes from the highest byte down: the bytes 10 27 00 00 (hex) become 0x2710, or 10000. The cast
// keeps a byte above 0x7f from spreading its sign into the higher bits. The caller must see to it
// that four bytes exist at `at`.
std::uint32_t le32(const std::string& data, std::size_t at) {
  std::uint32_t value = 0;
  for (int byte = 3; byte >= 0; --byte) value = (value << 8) | static_cast<unsigned char>(data[at + byte]);
  return value;
}

void put_le32(std::string& data, std::uint32_t value) {
  for (int byte = 0; byte < 4; ++byte) data += static_cast<char>((value >> (8 * byte)) & 0xff);
}

struct Chunk {
  std::string id;
  std::string payload;
  std::optional<bool> key = std::nullopt;  // as the index flags it, where it was read
};

// The explicit length is needed because the literal starts with zero bytes, which would otherwise
// end the string at once.
const std::string VOP_START("\x00\x00\x01\xb6", 4);
const std::string USER_DATA_START("\x00\x00\x01\xb2", 4);

// "I", "P", "B" or "S" of the first picture in a chunk of MPEG-4 video.
char picture_type(const std::string& payload) {
  const std::size_t vop = payload.find(VOP_START);
  if (vop == std::string::npos || vop + 4 >= payload.size()) return '?';
  // The top two bits of the byte behind the start code give the type: 0x50 is 01010000, so index
  // 1, 'P'.
  return "IPBS"[static_cast<unsigned char>(payload[vop + 4]) >> 6];
}

// The user data of the encoder replaced by the mark by which decoders know packed B-frames.
std::string marked_packed(const std::string& payload) {
  const std::size_t data = payload.find(USER_DATA_START);
  if (data == std::string::npos) return payload;
  // The search starts behind the four bytes of the user data's own start code, which it would
  // otherwise find again.
  const std::size_t next = payload.find(std::string("\x00\x00\x01", 3), data + 4);
  return payload.substr(0, data) + USER_DATA_START + "DivX503b1393p" + payload.substr(next);
}

// An AVI's header up to and with its "movi" mark, and the chunks of its movi list.
struct AviChunks {
  std::string header;
  std::vector<Chunk> chunks;
};

void read_avi_chunks(const std::string& path, AviChunks& read) {
  std::string avi;
  {
    std::ifstream in(path, std::ios::binary);
    avi.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::size_t movi = avi.find("movi");
  ASSERT_NE(movi, std::string::npos) << path;
  const std::size_t end = movi + le32(avi, movi - 4);
  read.header = avi.substr(0, movi + 4);
  read.chunks.clear();
  for (std::size_t at = movi + 4; at + 8 <= end;) {
    const std::uint32_t size = le32(avi, at + 4);
    read.chunks.push_back({avi.substr(at, 4), avi.substr(at + 8, size)});
    at += 8 + size + (size & 1);
  }
  // The index lists the chunks in the same order: id, flags, offset, size.
  const std::size_t index = avi.find("idx1", end);
  if (index == std::string::npos || index + 8 > avi.size()) return;
  const std::size_t entries = std::min<std::size_t>(le32(avi, index + 4), avi.size() - index - 8) / 16;
  for (std::size_t i = 0; i < entries && i < read.chunks.size(); ++i)
    read.chunks[i].key = (le32(avi, index + 8 + 16 * i + 4) & 0x10) != 0;
}

// Writes `header` with `chunks` as its movi list and their index; a video chunk is a key frame when it holds an I-VOP.
void write_avi(const std::string& path, const std::string& header, const std::vector<Chunk>& chunks) {
  const std::size_t movi = header.size() - 4;
  const std::size_t list = movi - 8;  // "LIST", size, "movi"
  std::string out = header;
  std::string index;
  for (const Chunk& chunk : chunks) {
    const bool key = chunk.key.value_or(chunk.id != "00dc" || picture_type(chunk.payload) == 'I');
    index += chunk.id;
    put_le32(index, key ? 0x10 : 0);
    put_le32(index, static_cast<std::uint32_t>(out.size() - movi));  // from the "movi" mark
    put_le32(index, static_cast<std::uint32_t>(chunk.payload.size()));
    out += chunk.id;
    put_le32(out, static_cast<std::uint32_t>(chunk.payload.size()));
    out += chunk.payload;
    if (chunk.payload.size() & 1) out += '\0';
  }
  std::string size;
  put_le32(size, static_cast<std::uint32_t>(out.size() - list - 8));
  out.replace(list + 4, 4, size);
  out += "idx1";
  put_le32(out, static_cast<std::uint32_t>(index.size()));
  out += index;
  size.clear();
  put_le32(size, static_cast<std::uint32_t>(out.size() - 8));
  out.replace(4, 4, size);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << out;
  ASSERT_TRUE(file.good()) << path;
}

}  // namespace

void make_packed_bframes_avi(const std::string& path, int seconds) {
  const std::string unpacked = path + ".unpacked.avi";
  make_numbered_recording(unpacked, "64/45",
                          {"-c:v", "mpeg4", "-vtag", "DX50", "-bf", "1", "-qscale:v", "3", "-g", "50",
                           "-sc_threshold", "1000000000", "-c:a", "libmp3lame", "-b:a", "96k", "-f", "avi"},
                          seconds);
  AviChunks avi;
  read_avi_chunks(unpacked, avi);
  std::remove(unpacked.c_str());
  // The video in coded order (I0 P2 B1 P4 B3 ...) into display slots:
  // I0, P2+B1, placeholder of P2, P4+B3, placeholder of P4, ...
  std::vector<std::string> video;
  for (const Chunk& chunk : avi.chunks)
    if (chunk.id == "00dc") video.push_back(marked_packed(chunk.payload));
  const std::string placeholder = VOP_START + std::string("\x50\x4f", 2);  // a P-picture, not coded
  std::vector<std::string> packed;
  for (std::size_t k = 0; k < video.size(); ++k) {
    if (k > 0 && k + 1 < video.size() && picture_type(video[k]) != 'B' && picture_type(video[k + 1]) == 'B') {
      packed.push_back(video[k] + video[k + 1]);
      packed.push_back(placeholder);
      ++k;
    } else {
      packed.push_back(video[k]);
    }
  }
  ASSERT_EQ(packed.size(), video.size()) << path;
  std::size_t next_video = 0;
  for (Chunk& chunk : avi.chunks) {
    if (chunk.id == "00dc") chunk.payload = packed[next_video++];
    chunk.key.reset();  // key frames where the I-VOPs are
  }
  write_avi(path, avi.header, avi.chunks);
}

// The barcode's band: the numbered recordings' whole picture is bars, the natural ones' the top of it.
constexpr int BAND_HEIGHT = 16;

namespace {

// The natural content's picture, with `trim` (a filter that picks some of its pictures, or empty) at its end.
std::string natural_graph(Takes takes, const std::string& trim) {
  // The fractal zoom first in every round, then the automata, each from its own start to its own end.
  // Every random source has its seed: the same recording, and the same encoder decisions, every time.
  const bool long_takes = takes == Takes::long_takes;
  const std::string life = long_takes ? "mod(t,9),4,4.6" : "mod(t,7),2.3,4.1";
  const std::string automaton = long_takes ? "mod(t,9),4.6,9" : "mod(t,7),4.1,7";
  std::string bars;
  for (int i = 0; i < BITS; ++i)
    bars += ",drawbox=x=" + std::to_string(i * BAR_WIDTH) + ":y=0:w=" + std::to_string(BAR_WIDTH) + ":h=" +
            std::to_string(BAND_HEIGHT) + ":color=white:t=fill:enable='mod(floor(n/" + std::to_string(1 << i) + "),2)'";
  return "[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[2:v]format=yuv420p[c];[a][b]overlay=enable='between(" +
         life + ")'[ab];[ab][c]overlay=enable='between(" + automaton +
         ")',noise=alls=14:allf=t+u:all_seed=7,drawbox=x=0:y=0:w=" + std::to_string(BITS * BAR_WIDTH) +
         ":h=" + std::to_string(BAND_HEIGHT) + ":color=black:t=fill" + bars + ",format=yuv420p" +
         (trim.empty() ? "" : "," + trim) + "[v]";
}

// How many sound tracks the natural content gets: none, its beeps, or its beeps
// twice, the second track starting later (as HD recordings carry AAC and AC3).
enum class Sound { none, beeps, second_track_later };
// Where the second track's first frame lies: the AC3 encoder's 256 samples of padding come off its time.
constexpr const char* SECOND_TRACK_OFFSET = "0.119333";

// Encodes the natural content with `words` (codec and container options) to `path`.
void encode_natural(const std::string& path, Takes takes, int seconds, const std::string& trim,
                    const std::vector<std::string>& words, Sound sound, const std::string& size = "s=352x192:r=25") {
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "mandelbrot=" + size,
                                "-f", "lavfi", "-i",
                                "life=" + size + ":mold=10:ratio=0.1:seed=7:death_color=#C83232:life_color=#00ff00",
                                "-f", "lavfi", "-i", "cellauto=" + size + ":rule=110:random_seed=7", "-f", "lavfi", "-i",
                                beep_source(seconds)};
  if (sound == Sound::second_track_later)
    argv.insert(argv.end(), {"-itsoffset", SECOND_TRACK_OFFSET, "-f", "lavfi", "-i", beep_source(seconds)});
  argv.insert(argv.end(), {"-filter_complex", natural_graph(takes, trim), "-map", "[v]"});
  if (sound != Sound::none) argv.insert(argv.end(), {"-map", "3:a"});
  if (sound == Sound::second_track_later) argv.insert(argv.end(), {"-map", "4:a"});
  argv.insert(argv.end(), {"-t", std::to_string(seconds)});
  argv.insert(argv.end(), words.begin(), words.end());
  argv.push_back(path);
  must_run(argv, path);
}

const std::vector<std::string> XVID{"-c:v", "libxvid", "-g", "300", "-qscale:v", "4"};
const std::vector<std::string> MP3_AVI{"-c:a", "libmp3lame", "-b:a", "96k", "-f", "avi"};
constexpr int PICTURES_WITHOUT_BFRAMES = 350;

std::vector<std::string> with(std::vector<std::string> words, const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// An AVI header that counts `frames` video frames (its first stream being the video).
std::string with_frames(std::string header, std::size_t frames) {
  std::string count;
  put_le32(count, static_cast<std::uint32_t>(frames));
  header.replace(header.find("avih") + 8 + 16, 4, count);  // dwTotalFrames
  header.replace(header.find("strh") + 8 + 32, 4, count);  // the stream's dwLength
  return header;
}

// Xvid as ffmpeg writes it, without the empty chunks it leaves for its
// encoder's delay (then picture k is in chunk k), its chunks flagged as ffmpeg
// flagged them: the placeholder behind a key frame's I-VOP as a key frame too.
void make_xvid(const std::string& path, Takes takes, int seconds, const std::vector<std::string>& words) {
  const std::string written = path + ".written.avi";
  encode_natural(written, takes, seconds, "", words, Sound::beeps);
  AviChunks avi;
  read_avi_chunks(written, avi);
  std::remove(written.c_str());
  std::vector<Chunk> chunks;
  std::size_t pictures = 0;
  for (const Chunk& chunk : avi.chunks) {
    if (chunk.id == "00dc" && chunk.payload.empty()) continue;
    if (chunk.id == "00dc") ++pictures;
    chunks.push_back(chunk);
  }
  write_avi(path, with_frames(avi.header, pictures), chunks);
}

// Xvid as DivX (DX50) whose encoder used no B-frame in the first pictures and
// packed ones behind: both stretches encoded on their own, the first one's
// headers those of the second (an encoder that may use B-frames), the chunks
// one behind the other, the beeps beside them.
void make_bframes_later(const std::string& path, Takes takes, int seconds) {
  const std::string first = path + ".first.avi", second = path + ".second.avi", video = path + ".video.avi";
  const std::string at = std::to_string(PICTURES_WITHOUT_BFRAMES);
  encode_natural(first, takes, seconds, "trim=end_frame=" + at + ",setpts=PTS-STARTPTS",
                 with(XVID, {"-vtag", "DX50", "-bf", "0", "-f", "avi"}), Sound::none);
  encode_natural(second, takes, seconds, "trim=start_frame=" + at + ",setpts=PTS-STARTPTS",
                 with(XVID, {"-vtag", "DX50", "-bf", "2", "-f", "avi"}), Sound::none);
  AviChunks before, behind;
  read_avi_chunks(first, before);
  read_avi_chunks(second, behind);
  std::remove(first.c_str());
  std::remove(second.c_str());
  std::vector<Chunk> chunks;
  std::string headers;  // the second stretch's, in front of its first VOP
  for (const Chunk& chunk : behind.chunks)
    if (chunk.id == "00dc" && headers.empty()) headers = chunk.payload.substr(0, chunk.payload.find(VOP_START));
  const std::string layer("\x00\x00\x01\x20", 4);
  for (Chunk chunk : before.chunks) {
    if (chunk.id != "00dc" || chunk.payload.empty()) continue;
    if (chunk.payload.substr(0, 64).find(layer) != std::string::npos)
      chunk.payload = headers + chunk.payload.substr(chunk.payload.find(VOP_START));
    chunks.push_back(chunk);
  }
  // No empty chunks for the encoder's delay: picture k in chunk k.
  for (const Chunk& chunk : behind.chunks)
    if (chunk.id == "00dc" && !chunk.payload.empty()) chunks.push_back(chunk);
  for (Chunk& chunk : chunks) chunk.key.reset();  // key frames where the I-VOPs are
  write_avi(video, with_frames(before.header, chunks.size()), chunks);
  must_run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", video, "-f", "lavfi", "-i", beep_source(seconds), "-map",
            "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "libmp3lame", "-b:a", "96k", "-shortest", "-f", "avi", path},
           path);
  std::remove(video.c_str());
}

}  // namespace

void make_natural_recording(const std::string& path, Takes takes, int seconds, Gops gops, Encoding encoding) {
  const std::vector<std::string> h264{
      "-c:v", "libx264", "-preset", "faster", "-x264-params",
      std::string("keyint=100:min-keyint=25:scenecut=40:bframes=3:b-pyramid=normal:open-gop=") +
          (gops == Gops::open ? "1" : "0")};
  switch (encoding) {
    case Encoding::h264_mp4:
      return encode_natural(path, takes, seconds, "", with(h264, {"-c:a", "aac", "-b:a", "96k"}), Sound::beeps);
    case Encoding::h264_mp4_aac_and_later_ac3:
      return encode_natural(path, takes, seconds, "",
                            with(h264, {"-c:a:0", "aac", "-b:a:0", "96k", "-c:a:1", "ac3", "-b:a:1", "192k"}),
                            Sound::second_track_later);
    case Encoding::h264_avi:
      return encode_natural(path, takes, seconds, "", with(h264, MP3_AVI), Sound::beeps);
    case Encoding::xvid_packed:
      return make_xvid(path, takes, seconds, with(with(XVID, {"-vtag", "XVID", "-bf", "2"}), MP3_AVI));
    case Encoding::xvid_unpacked:
      return make_xvid(path, takes, seconds,
                       with(with(XVID, {"-vtag", "XVID", "-bf", "2", "-bsf:v", "mpeg4_unpack_bframes"}), MP3_AVI));
    case Encoding::bframes_later:
      return make_bframes_later(path, takes, seconds);
  }
}

std::vector<int> frame_numbers(const std::string& path) {
  const std::string band = "crop=" + std::to_string(BITS * BAR_WIDTH) + ":" + std::to_string(BAND_HEIGHT) + ":0:0,";
  // Cropping to 180x16 and averaging down to 12x1 leaves one gray byte for each bar, so each
  // picture is exactly 12 bytes. Passthrough keeps ffmpeg from repeating or dropping pictures to
  // even out the timing.
  const auto decoded = run_capture({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode",
                                    "passthrough", "-vf", band + "scale=12:1:flags=area", "-f", "rawvideo", "-pix_fmt",
                                    "gray", "-"},
                                   {.in = Io::null, .out = Io::pipe, .err = Io::pipe});
  std::vector<int> numbers;
  // The exit status is not looked at: pictures decoded before an error still count.
  if (!decoded) return numbers;
  for (std::size_t at = 0; at + BITS <= decoded->out.size(); at += BITS) {
    // The bytes 255, 0, 255 and nine zeros give 1 + 4 = 5. The threshold in the middle leaves room
    // for what lossy coding does to black and white.
    int number = 0;
    for (int bit = 0; bit < BITS; ++bit)
      if (static_cast<unsigned char>(decoded->out[at + bit]) > 128) number |= 1 << bit;
    numbers.push_back(number);
  }
  return numbers;
}

void make_tv_recording(const std::string& path, const std::string& audio_codec, const std::string& container,
                       int seconds) {
  // 720 pixels of shape 64/45 show as wide as 1024 square ones, which with 576 lines is 16:9. -t
  // ends both sources.
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc=size=720x576:rate=25", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-vf",
                                "setsar=64/45", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast",
                                "-bf", "2", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", "-c:a",
                                audio_codec};
  if (!container.empty()) argv.insert(argv.end(), {"-f", container});
  argv.push_back(path);
  must_run(argv, path);
}

// Unlike make_packed_bframes_avi it asks for no B-frames, so the coded order is the display order.
void make_mpeg4_avi_recording(const std::string& path, int seconds) {
  must_run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f",
            "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-vf",
            "setsar=64/45", "-c:v", "mpeg4", "-vtag", "DX50", "-qscale:v", "3", "-g", "50", "-sc_threshold",
            "1000000000", "-c:a", "libmp3lame", "-b:a", "96k", "-f", "avi", path},
           path);
}

void make_ac3_track(const std::string& path, int seconds) {
  must_run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000",
            "-t", std::to_string(seconds), "-c:a", "ac3", "-f", "ac3", path},
           path);
}

void set_avi_sound_start(const std::string& path, unsigned start) {
  std::string avi;
  {
    std::ifstream in(path, std::ios::binary);
    avi.assign(std::istreambuf_iterator<char>(in), {});
  }
  // "strh", chunk size, "auds", handler, flags, priority and language,
  // initial frames, scale, rate, then the start field.
  std::size_t at = 0;
  while ((at = avi.find("strh", at)) != std::string::npos && avi.compare(at + 8, 4, "auds") != 0) at += 4;
  // A picture stream's header has another type at this place, so the search has stepped over it.
  ASSERT_NE(at, std::string::npos) << path << ": no sound stream header";
  // Eight bytes of name and size, then seven groups of four: type, handler, flags, priority with
  // language, initial frames, scale and rate.
  const std::size_t field = at + 8 + 28;
  ASSERT_LE(field + 4, avi.size());
  for (int byte = 0; byte < 4; ++byte) avi[field + byte] = static_cast<char>((start >> (8 * byte)) & 0xff);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << avi;
  ASSERT_TRUE(out.good()) << path;
}

double probe_duration(const std::string& path) {
  const auto probe =
      run_capture({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path});
  if (!probe || probe->status != 0) return -1.0;
  // Text that is no number also gives -1, so a caller cannot tell it from a failed ffprobe.
  return parse_decimal(probe->out).value_or(-1.0);
}

// Decodes the whole stream instead of trusting a count in the headers, so it takes longer for
// longer files.
long count_video_frames(const std::string& path) {
  const auto probe = run_capture({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                  "-show_entries", "stream=nb_read_frames", "-of",
                                  "default=nokey=1:noprint_wrappers=1", path});
  if (!probe || probe->status != 0) return -1;
  return static_cast<long>(parse_whole(probe->out).value_or(-1));
}

int audio_stream_count(const std::string& path) {
  // A line a stream, which side data of an AC3 stream may follow with lines of its own.
  const auto probe = run_capture({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of",
                                  "default=noprint_wrappers=1", path});
  if (!probe || probe->status != 0) return -1;
  int streams = 0;
  for (std::size_t at = 0; (at = probe->out.find("codec_type=audio", at)) != std::string::npos; ++at) ++streams;
  return streams;
}

void make_natural_h264(const std::string& path, const std::string& size, const std::string& rate, int seconds,
                       const std::vector<std::string>& x264_words, bool with_sound) {
  std::vector<std::string> words{"-c:v", "libx264", "-preset", "faster"};
  words.insert(words.end(), x264_words.begin(), x264_words.end());
  if (with_sound) words.insert(words.end(), {"-c:a", "aac", "-b:a", "96k"});
  encode_natural(path, Takes::short_takes, seconds, "", words, with_sound ? Sound::beeps : Sound::none,
                 "s=" + size + ":r=" + rate);
}

void make_intra_refresh_recording(const std::string& path, int seconds, bool idr_at_scene_cuts) {
  encode_natural(path, Takes::long_takes, seconds, "",
                 {"-c:v", "libx264", "-preset", "faster", "-x264-params",
                  std::string("intra-refresh=1:keyint=100") + (idr_at_scene_cuts ? "" : ":scenecut=0"), "-c:a", "aac",
                  "-b:a", "96k"},
                 Sound::beeps);
}

}  // namespace bw::test

namespace bw::test {

void make_natural_xvid(const std::string& path, const std::vector<std::string>& tools, int seconds) {
  make_xvid(path, Takes::long_takes, seconds, with(with(with(XVID, {"-vtag", "XVID", "-bf", "2"}), tools), MP3_AVI));
}

namespace {

// The natural content's H.264 as x264 makes the service's HQ recordings: closed GOPs.
std::vector<std::string> closed_gop_h264() {
  return {"-c:v", "libx264", "-preset", "faster", "-x264-params",
          "keyint=100:min-keyint=25:scenecut=40:bframes=3:b-pyramid=normal:open-gop=0"};
}

constexpr int SHAPED_PICTURES = 500;

}  // namespace

void make_aspect_switching_hq_avi(const std::string& path) {
  struct Stretch {
    int first, behind;
    const char* sar;
  };
  const Stretch stretches[] = {{0, 150, "16/15"}, {150, 350, "64/45"}, {350, SHAPED_PICTURES, "16/15"}};
  // Each stretch encoded by itself, its stream of start codes behind the one before: a new SPS at each switch.
  const std::string joined = path + ".joined.h264";
  std::string stream;
  for (const Stretch& stretch : stretches) {
    const std::string part = path + "." + std::to_string(stretch.first) + ".h264";
    encode_natural(part, Takes::long_takes, SHAPED_PICTURES / 25,
                   "trim=start_frame=" + std::to_string(stretch.first) + ":end_frame=" + std::to_string(stretch.behind) +
                       ",setpts=PTS-STARTPTS,setsar=" + stretch.sar,
                   with(closed_gop_h264(), {"-f", "h264"}), Sound::none);
    std::ifstream in(part, std::ios::binary);
    stream.append(std::istreambuf_iterator<char>(in), {});
    std::remove(part.c_str());
  }
  {
    std::ofstream out(joined, std::ios::binary | std::ios::trunc);
    out << stream;
    ASSERT_TRUE(out.good()) << joined;
  }
  must_run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-r", "25", "-f", "h264", "-i", joined, "-f", "lavfi", "-i",
            beep_source(SHAPED_PICTURES / 25), "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "libmp3lame",
            "-b:a", "96k", "-shortest", "-f", "avi", path},
           path);
  std::remove(joined.c_str());
}

void make_interlaced_hq_avi(const std::string& path) {
  encode_natural(path, Takes::long_takes, SHAPED_PICTURES / 25, "",
                 with(with(closed_gop_h264(), {"-flags", "+ildct+ilme", "-top", "1"}), MP3_AVI), Sound::beeps);
}

std::string refused_cut_note(const std::string& recording) {
  const std::string folder = recording.substr(0, recording.find_last_of('/'));
  return " Die geschnittene Datei wurde gelöscht; Aufnahme und Cutlist bleiben in " + folder + ".";
}

void with_sets_at_every_key_frame(const std::string& source, const std::string& path) {
  must_run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source, "-map", "0", "-c", "copy", "-bsf:v",
            "h264_mp4toannexb,dump_extra=freq=keyframe", "-f", "mp4", path},
           path);
}

void make_cut_off_open_gop_mp4(const std::string& path) {
  // Two seconds of grey in front of the numbered pictures: the GOP the cut falls into.
  const std::string whole = path + ".whole.mp4";
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y", "-filter_complex",
                                "color=c=gray:s=180x96:r=25:d=2,setsar=1,format=yuv420p[lead];" +
                                    barcode_source("1", 8, "25") + "[numbered];[lead][numbered]concat=n=2:v=1:a=0",
                                "-f", "lavfi", "-i", beep_source(10)};
  argv.insert(argv.end(), H264_WITH_BFRAMES.begin(), H264_WITH_BFRAMES.end());
  // One IDR picture, picture 75: ffmpeg's stream copy brings the header's sets along only in front of one.
  argv.insert(argv.end(), {"-x264-params", "open-gop=1", "-force_key_frames", "5", "-forced-idr", "1", "-c:a", "aac",
                           "-b:a", "96k", whole});
  must_run(argv, whole);
  // From 1.8 s on in decode order: the two B-pictures coded in front of the key frame at 2 s come along.
  must_run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", whole, "-ss", "1.8", "-map", "0", "-c", "copy",
            "-copyinkf", path},
           path);
  std::remove(whole.c_str());
  const auto first = run_capture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-read_intervals", "%+#2",
                                  "-show_entries", "packet=flags", "-of", "csv=p=0", path},
                                 {.out = Io::pipe, .err = Io::pipe});
  ASSERT_TRUE(first && first->out == "__\n__\n") << path << ": first packets " << (first ? first->out : first.error);
}

}  // namespace bw::test
