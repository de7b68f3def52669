// Condenses standard input with condense::Compressor as it arrives, then
// expands the result with condense::Expander in small pieces and checks the
// bytes. Usage: condense_example_cpp < FILE
#include <condense/condense.hpp>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <vector>

int main() {
  std::vector<std::uint8_t> data(std::istreambuf_iterator<char>(std::cin), {});
  try {
    // The size goes into the header, so the compressor is told it first.
    condense::Compressor compressor(data.size());
    std::vector<std::uint8_t> packed;
    std::uint8_t block[512];
    std::span<const std::uint8_t> rest(data);
    for (bool done = false; !done;) {
      const std::span<const std::uint8_t> piece = rest.first(std::min<size_t>(rest.size(), 1000));
      const condense::Progress progress =
          rest.empty() ? compressor.finish(block) : compressor.update(piece, block);
      packed.insert(packed.end(), block, block + progress.produced);
      rest = rest.subspan(progress.consumed);
      done = progress.done;
    }
    if (packed != condense::compress(data)) {
      std::cerr << "incremental and whole-buffer results differ\n";
      return 1;
    }

    condense::Expander expander(data.size());  // refuse to expand beyond this
    std::vector<std::uint8_t> back;
    std::span<const std::uint8_t> input(packed);
    for (bool done = false; !done;) {
      const condense::Progress progress =
          input.empty() ? expander.finish(block)
                        : expander.update(input.first(std::min<size_t>(input.size(), 100)), block);
      back.insert(back.end(), block, block + progress.produced);
      input = input.subspan(progress.consumed);
      done = progress.done;
    }
    std::cout << data.size() << " bytes condensed into " << packed.size() << ", expanded back "
              << (back == data ? "identical" : "DIFFERENT") << "\n";
    return back == data ? 0 : 1;
  } catch (const condense::Exception& e) {
    std::cerr << "condense: " << e.what() << "\n";
    return 1;
  }
}
