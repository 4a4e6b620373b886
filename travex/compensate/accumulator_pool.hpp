// The double accumulation memory of one frame request, reused from frame to
// frame; its content is left over from earlier frames, so a request zeroes
// what it reads (ZeroRows).
#pragma once

#include "plugin/instance_pool.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class AccumulatorPool {
public:
    explicit AccumulatorPool(size_t bytes)
        : pool_([words = (bytes + 7) / 8] { return std::make_unique<std::vector<double>>(words); }) {}

    class Lease {
    public:
        explicit Lease(InstancePool<std::vector<double>>::Lease &&lease) : lease_(std::move(lease)) {}
        uint8_t *data() const { return reinterpret_cast<uint8_t *>(lease_->data()); }

    private:
        InstancePool<std::vector<double>>::Lease lease_;
    };

    Lease Take() { return Lease(pool_.Take()); }

private:
    InstancePool<std::vector<double>> pool_;
};
