/*
 * Owns one malloc'd block: append grows it through reallocate, reserve sets room ahead, squeeze
 * trims it to the bytes held, and the destructor frees it, while a move hands the block over
 * without copying it.
 */
#include "sync/PackedBytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace brackwen {

PackedBytes::~PackedBytes()
{
    std::free(m_data);
}

PackedBytes::PackedBytes(PackedBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{
}

// Swapping hands this object's old block to other, which frees it when it is destroyed.
PackedBytes& PackedBytes::operator=(PackedBytes&& other) noexcept
{
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
    return *this;
}

void PackedBytes::reallocate(qsizetype capacity)
{
    // At least one byte is asked for, since realloc with size 0 may return null without having
    // failed, which would be taken for bad_alloc.
    void* grown = std::realloc(m_data, std::size_t(std::max<qsizetype>(capacity, 1)));
    if (!grown) {
        throw std::bad_alloc();
    }
    m_data = static_cast<char*>(grown);
    m_capacity = capacity;
}

void PackedBytes::reserve(qsizetype size)
{
    if (size > m_capacity) {
        reallocate(size);
    }
}

void PackedBytes::append(const char* data, qsizetype size)
{
    if (m_size + size > m_capacity) {
        // Growth is by half the capacity plus 4096: from empty, appending 100 bytes gives a
        // capacity of 4096; from 4096 full, appending 10 more gives 10240.
        reallocate(std::max(m_size + size, m_capacity + m_capacity / 2 + 4096));
    }
    if (size > 0) {
        std::memcpy(m_data + m_size, data, std::size_t(size));
    }
    m_size += size;
}

void PackedBytes::squeeze()
{
    if (m_capacity > m_size) {
        reallocate(m_size);
    }
}

} // namespace brackwen
