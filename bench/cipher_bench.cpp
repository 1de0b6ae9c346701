// The table cipher against OpenSSL's Blowfish in ECB mode, deciphering the
// same bytes with a key of the same length: the national Lists table file
// when the national data is there, else 4 MB of fixed bytes. The cipher
// row's "openssl_ratio" is its rate over OpenSSL's on those bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "bench/nationaldata.h"
#include "refdata/blowfish.h"

#if VN_BENCH_OPENSSL
#include <openssl/evp.h>
#include <openssl/provider.h>
#endif

namespace {

constexpr uint8_t kKey[15] = {'B', 'e', 'n', 'c', 'h', ' ', 'k', 'e', 'y', ' ', '1', '5', ' ', 'c', 'h'};

// Whole blocks only: the bytes both ciphers run over.
const std::vector<uint8_t>& CipherBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> data;
    if (vn::bench::NationalDataPresent()) {
      std::ifstream in(vn::bench::NationalDataDir() + "Lists.csv.enc", std::ios::binary);
      data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (data.size() < 8) {
      data.resize(4u << 20);
      uint32_t x = 2122;
      for (uint8_t& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 24);
      }
    }
    data.resize(data.size() / 8 * 8);
    return data;
  }();
  return bytes;
}

#if VN_BENCH_OPENSSL
// One deciphering context for the whole run; ECB keeps no state between
// calls. Blowfish lives in OpenSSL's legacy provider.
struct OpenSslBlowfish {
  EVP_CIPHER_CTX* Context = nullptr;
  EVP_CIPHER* Cipher = nullptr;
  bool Ready = false;
  OpenSslBlowfish() {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    Cipher = EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr);
    Context = EVP_CIPHER_CTX_new();
    Ready = Cipher != nullptr && Context != nullptr &&
            EVP_DecryptInit_ex2(Context, Cipher, nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_key_length(Context, sizeof kKey) == 1 &&
            EVP_DecryptInit_ex2(Context, nullptr, kKey, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(Context, 0) == 1;
  }
  bool Decipher(uint8_t* data, std::size_t size) const {
    int written = 0;
    return EVP_DecryptUpdate(Context, data, &written, data, static_cast<int>(size)) == 1;
  }
};

OpenSslBlowfish& OpenSsl() {
  static OpenSslBlowfish cipher;
  return cipher;
}

// OpenSSL's bytes a second on CipherBytes, measured once.
double OpenSslRate() {
  static const double rate = [] {
    std::vector<uint8_t> data = CipherBytes();
    if (!OpenSsl().Ready) return 0.0;
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    while (seconds < 0.3) {
      OpenSsl().Decipher(data.data(), data.size());
      bytes += data.size();
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return static_cast<double>(bytes) / seconds;
  }();
  return rate;
}

void BM_CipherOpenSsl(benchmark::State& state) {
  std::vector<uint8_t> data = CipherBytes();
  if (!OpenSsl().Ready) {
    state.SkipWithError("OpenSSL offers no Blowfish (legacy provider missing)");
    return;
  }
  for (auto _ : state) {
    OpenSsl().Decipher(data.data(), data.size());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_CipherOpenSsl)->Unit(benchmark::kMillisecond);
#endif

void BM_CipherTable(benchmark::State& state) {
  std::vector<uint8_t> data = CipherBytes();
  vn::Blowfish cipher;
  cipher.SetKey(kKey, sizeof kKey);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    cipher.DecipherBlocks(data.data(), data.size() / vn::Blowfish::kBlockSize);
    benchmark::DoNotOptimize(data.data());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int64_t bytes = static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size());
  state.SetBytesProcessed(bytes);
#if VN_BENCH_OPENSSL
  if (OpenSslRate() > 0 && seconds > 0) {
    state.counters["openssl_ratio"] = static_cast<double>(bytes) / seconds / OpenSslRate();
  }
#else
  benchmark::DoNotOptimize(seconds);
#endif
}
BENCHMARK(BM_CipherTable)->Unit(benchmark::kMillisecond);

}  // namespace
