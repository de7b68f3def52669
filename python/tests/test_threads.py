"""Four threads at once give the bytes of one; the GIL is released meanwhile;
a child of fork() ends whatever it does with a threaded compressor."""

import os
import signal
import threading
import time

import pytest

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



@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork() here")
@pytest.mark.parametrize("threads", [1, 2])
def test_a_forked_child_ends_with_a_compressor_made_before(sample, threads):
    # A compressor's threads stay in the parent: in the child its calls raise
    # InvalidArgumentError and dropping it waits for nothing. One without
    # threads works in the child as in the parent.
    compressor = condense.Compressor.open_ended(strategy="fast", threads=threads)
    compressor.compress(sample[:1000])
    pid = os.fork()
    if pid == 0:
        code = 0
        try:
            compressor.compress(sample)
            compressor.flush()
            code = 2 if threads > 1 else 0
        except condense.InvalidArgumentError:
            code = 0 if threads > 1 else 3
        except BaseException:
            code = 4
        del compressor
        os._exit(code)
    deadline = time.monotonic() + 20
    while True:
        ended, status = os.waitpid(pid, os.WNOHANG)
        if ended or time.monotonic() > deadline:
            break
        time.sleep(0.01)
    if not ended:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        pytest.fail("the child hung")
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    # The parent's compressor is unharmed.
    rest = compressor.compress(sample[1000:]) + compressor.flush()
    assert compressor.bytes_in == len(sample)
    assert rest
