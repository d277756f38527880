/*
 * Serves bytes held in memory through the engine's read file interface, and loads a whole file
 * into a string through the system's own createFileReadFile. The memory reader owns its bytes and
 * one position, which reading advances and seeking sets. The loader takes the size once, then
 * reads in a loop until that many bytes have come.
 */
#include "platform/FileReadFile.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform
{
namespace
{
class CMemoryReadFile : public irr::io::IReadFile
{
public:
    CMemoryReadFile(std::vector<irr::u8> bytes, const std::string& name)
        : m_bytes(std::move(bytes)), m_name(name.c_str())
    {
    }

    irr::s32 read(void* buffer, irr::u32 sizeToRead) override
    {
        // The subtraction cannot wrap, since m_pos never passes the size: with 10 bytes, position
        // 8 and 5 wanted, 2 are copied.
        const size_t count = std::min<size_t>(sizeToRead, m_bytes.size() - m_pos);
        if (count > 0)
            std::memcpy(buffer, m_bytes.data() + m_pos, count);
        m_pos += count;
        return static_cast<irr::s32>(count);
    }

    bool seek(long finalPos, bool relativeMovement) override
    {
        const long target = relativeMovement ? static_cast<long>(m_pos) + finalPos : finalPos;
        // The size itself is a valid target, where reads return 0; a refused seek leaves the
        // position alone.
        if (target < 0 || static_cast<size_t>(target) > m_bytes.size())
            return false;
        m_pos = static_cast<size_t>(target);
        return true;
    }

    long getSize() const override { return static_cast<long>(m_bytes.size()); }
    long getPos() const override { return static_cast<long>(m_pos); }
    const irr::io::path& getFileName() const override { return m_name; }

private:
    std::vector<irr::u8> m_bytes;
    size_t m_pos = 0;
    irr::io::path m_name;
};
} // namespace

irr::io::IReadFile* createMemoryReadFile(std::vector<irr::u8> bytes, const std::string& name)
{
    return new CMemoryReadFile(std::move(bytes), name);
}

bool readWholeFile(const std::string& path, std::string& bytes)
{
    bytes.clear();
    irr::io::IReadFile* file = createFileReadFile(path);
    if (!file)
        return false;
    bytes.resize(static_cast<size_t>(file->getSize()));
    size_t done = 0;
    while (done < bytes.size())
    {
        // At most 1 MiB a call, so the count fits both the u32 asked for and the s32 returned.
        const irr::s32 got =
            file->read(&bytes[done], static_cast<irr::u32>(std::min<size_t>(bytes.size() - done, 1 << 20)));
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    file->drop();
    // Compared before the resize below, which cuts off the unread tail and would make the two
    // sizes equal.
    const bool whole = done == bytes.size();
    bytes.resize(done);
    return whole;
}

} // namespace platform
