#pragma once

#include <QByteArray>

namespace brackwen {

// A growing block of bytes, grown with realloc(), which moves a large block
// without copying it: a growing QByteArray holds the old and the new block
// for a while, twice the memory of a large server's accounts.
class PackedBytes
{
public:
    PackedBytes() = default;
    ~PackedBytes();
    PackedBytes(PackedBytes&& other) noexcept;
    PackedBytes& operator=(PackedBytes&& other) noexcept;
    PackedBytes(const PackedBytes&) = delete;
    PackedBytes& operator=(const PackedBytes&) = delete;

    void reserve(qsizetype size);
    void append(const char* data, qsizetype size);
    void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }
    // Gives back the room beyond the bytes held.
    void squeeze();

    char* data() { return m_data; }
    const char* constData() const { return m_data; }
    qsizetype size() const { return m_size; }

private:
    void reallocate(qsizetype capacity);

    char* m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};

} // namespace brackwen
