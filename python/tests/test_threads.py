"""Four threads at once give the bytes of one; the GIL is released meanwhile."""

import threading
import time

import condense


def run_in_threads(work, count):
    results = [None] * count

    def run(index):
        results[index] = work()

    threads = [threading.Thread(target=run, args=(index,)) for index in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


def test_four_threads_give_the_bytes_of_one(sample):
    data = sample * 20  # about 4 MB
    alone = condense.compress(data)
    start = time.perf_counter()
    for _ in range(4):
        condense.compress(data)
    sequential = time.perf_counter() - start
    start = time.perf_counter()
    packed = run_in_threads(lambda: condense.compress(data), 4)
    parallel = time.perf_counter() - start
    assert packed == [alone] * 4
    assert run_in_threads(lambda: condense.expand(alone), 4) == [data] * 4
    # Shown, not asserted: the speed-up depends on the machine's load.
    print(f"4 compressions: {sequential:.2f} s one after another, {parallel:.2f} s in 4 threads")

