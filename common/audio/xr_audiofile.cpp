/*
 * Loads voice prompts as complete WAV images in memory, from an Ogg file through a pluggable
 * decoder or from a WAV file. create_for_file tries the Ogg name first and falls back to the WAV.
 * The Ogg path decodes everything while loading, whereas the WAV path only parses the header and
 * converts the samples on the first get_data. The decoder factory is shared by the whole program
 * and has to be set before the Ogg path can succeed.
 */
#include "common/audio/xr_audiofile.h"

#include "common/misc/xr_path_resolver.h"
#include "platform/esd/xr_wavformat.h"

namespace {

// While this is null, loading skips Ogg and uses WAV files only.
XrPromptDecoderFactory g_decoder_factory = nullptr;

} // namespace

void XrAudioFile::set_decoder_factory(XrPromptDecoderFactory factory)
{
    g_decoder_factory = factory;
}

XrString XrAudioFile::ogg_name(const XrString& name)
{
    XrString base = backslashes_to_slashes(name);
    const TCHAR* text = base.c_str();
    const TCHAR* dot = wide_strrchr(text, L'.');
    const TCHAR* slash = wide_strrchr(text, L'/');
    // A dot counts as an extension only behind the last slash: "x/turn.wav" becomes "x/turn.ogg",
    // but "a.b/turn" becomes "a.b/turn.ogg" and keeps its folder.
    if (dot != nullptr && (slash == nullptr || dot > slash))
        base.truncate(static_cast<int>(dot - text));
    base += L".ogg";
    return base;
}

XrString XrAudioFile::prompt_path(const XrString& root, const XrString& set, const XrString& name)
{
    XrString path = backslashes_to_slashes(root);
    path += L'/';
    path += backslashes_to_slashes(set);
    path += L'/';
    path += backslashes_to_slashes(name);
    return path;
}

std::unique_ptr<XrAudioFile> XrAudioFile::create_for_file(const XrString& name, int width)
{
    // The width is in bits per sample; other values are refused before a file is touched.
    if (width != 8 && width != 16)
        return nullptr;
    const XrString wav = backslashes_to_slashes(name);
    std::unique_ptr<XrAudioFile> file = XrAudioOggFile::load(ogg_name(wav), width);
    if (!file)
        file = XrAudioWavFile::load(wav, width);
    if (file)
        file->m_name = wav;
    return file;
}

// Opens the decoder and looks at its size without fetching the samples, so an Ogg file that passes
// here can still fail in create_for_file.
bool XrAudioFile::exists_for_file(const XrString& name, int width)
{
    if (width != 8 && width != 16)
        return false;
    const XrString wav = backslashes_to_slashes(name);
    if (g_decoder_factory != nullptr) {
        std::unique_ptr<XrPromptDecoder> decoder = g_decoder_factory();
        if (decoder && decoder->open(ogg_name(wav), width)) {
            const std::uint32_t size = decoder->get_size();
            if (size >= xr_wav::HEADER_SIZE && size <= max_image_size)
                return true;
        }
    }
    return XrAudioWavFile::load(wav, width) != nullptr;
}

bool XrAudioFile::files_present(const XrString& name)
{
    const XrString wav = backslashes_to_slashes(name);
    // The cheapest check, by file size alone: nothing is parsed, and an Ogg file counts even
    // without a decoder factory.
    return get_file_size(ogg_name(wav)) >= 0 || get_file_size(wav) >= static_cast<std::int64_t>(xr_wav::HEADER_SIZE);
}

// ---------------------------------------------------------------- WAV

std::unique_ptr<XrAudioWavFile> XrAudioWavFile::load(const XrString& name, int width)
{
    std::unique_ptr<XrAudioWavFile> f(new XrAudioWavFile());
    if (f->m_file.open_existing(name, true) != XrFile::OK)
        return nullptr;
    if (XrWavReader::parse(f->m_file, f->m_info) != XrWavReader::OK)
        return nullptr;
    // Kept in 64 bits until the limit is checked, so the narrowing cast below can't cut off an
    // oversized value.
    const std::uint64_t size = XrWavReader::converted_size(f->m_info, static_cast<unsigned>(width));
    if (size > max_image_size)
        return nullptr;
    f->m_target_width = static_cast<unsigned>(width);
    f->m_source_width = f->m_info.bits;
    f->m_converted_size = static_cast<std::uint32_t>(size);
    return f;
}

const BYTE* XrAudioWavFile::get_data()
{
    // The image is built once; later calls return the same pointer, which the object owns.
    if (m_image)
        return m_image.get();
    if (!m_file.is_open())
        return nullptr;
    // Only the data chunk is read: whatever follows it stays out.
    std::unique_ptr<BYTE[]> samples(new BYTE[m_info.data_size]);
    // A failed read leaves the file open and no image stored, so a later call tries again.
    if (m_file.read(m_info.data_offset, m_info.data_size, samples.get()) != XrFile::OK)
        return nullptr;
    // Counts single samples over all channels: 1000 bytes at 16 bits are 500 samples, which take
    // 500 bytes at 8 bits.
    const std::size_t count = m_info.data_size / (m_source_width / 8);
    const std::uint32_t data_size = m_converted_size - static_cast<std::uint32_t>(xr_wav::HEADER_SIZE);
    std::unique_ptr<BYTE[]> image(new BYTE[m_converted_size]);
    xr_wav::put_header(image.get(), m_info.channels, m_info.rate, m_target_width, data_size);
    XrWavReader::convert(samples.get(), m_source_width, image.get() + xr_wav::SAMPLES, m_target_width, count);
    m_image = std::move(image);
    // The image now serves all further calls, so the file handle is no longer needed.
    m_file.close();
    return m_image.get();
}

// ---------------------------------------------------------------- Ogg

std::unique_ptr<XrAudioOggFile> XrAudioOggFile::load(const XrString& name, int width)
{
    if (g_decoder_factory == nullptr)
        return nullptr;
    std::unique_ptr<XrPromptDecoder> decoder = g_decoder_factory();
    if (!decoder || !decoder->open(name, width))
        return nullptr;
    const std::uint32_t size = decoder->get_size();
    // Checked before get_wav_data, so an oversized prompt is turned down without asking for its
    // image.
    if (size < xr_wav::HEADER_SIZE || size > max_image_size)
        return nullptr;
    std::unique_ptr<BYTE[]> image = decoder->get_wav_data();
    if (!image)
        return nullptr;
    XrWavInfo info;
    // The samples must start right at xr_wav::SAMPLES, because the header rewritten below would
    // otherwise not end where they begin.
    if (XrWavReader::parse(image.get(), size, info) != XrWavReader::OK || info.bits != static_cast<unsigned>(width) ||
        info.data_offset != xr_wav::SAMPLES)
        return nullptr;
    // The header tells exactly the whole frames decoded.
    xr_wav::put_header(image.get(), info.channels, info.rate, info.bits, info.data_size);
    std::unique_ptr<XrAudioOggFile> f(new XrAudioOggFile());
    f->m_image = std::move(image);
    // Taken from the parsed data size, not from get_size, so that it agrees with the rewritten
    // header.
    f->m_size = static_cast<std::uint32_t>(xr_wav::HEADER_SIZE) + info.data_size;
    return f;
}
