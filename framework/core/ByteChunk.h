#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

/** Growable byte buffer of the state hooks: values are appended raw in host byte order and read
    back by position. Appending allocates; reading never does. */
class ByteChunk
{
public:
    /** Appends `size` raw bytes; returns the new size. */
    int PutBytes(const void* data, int size)
    {
        if (size > 0)
        {
            const auto* bytes = static_cast<const uint8_t*>(data);
            buffer.insert(buffer.end(), bytes, bytes + size);
        }
        return Size();
    }

    template <class T>
    int Put(const T* value)
    {
        return PutBytes(value, static_cast<int>(sizeof(T)));
    }

    /** Reads `size` bytes at `startPos`; returns the position after them, or -1 (nothing read)
        when fewer than `size` bytes remain or the position is negative. */
    int GetBytes(void* data, int size, int startPos) const
    {
        if (startPos < 0 || size < 0 || static_cast<int64_t>(startPos) + size > Size())
        {
            return -1;
        }
        std::memcpy(data, buffer.data() + startPos, static_cast<std::size_t>(size));
        return startPos + size;
    }

    template <class T>
    int Get(T* value, int startPos) const
    {
        return GetBytes(value, static_cast<int>(sizeof(T)), startPos);
    }

    int Size() const { return static_cast<int>(buffer.size()); }
    const uint8_t* GetBytes() const { return buffer.data(); }
    void Clear() { buffer.clear(); }

private:
    std::vector<uint8_t> buffer;
};
