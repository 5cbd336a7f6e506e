// The lines of a stream as an async iterator that drops none: a line waits
// here until it is asked for, and the iterator ends after the last line.
// It has no return(), so leaving a `for await` loop early does not end it:
// a later loop goes on with the lines that came since.
export class LineQueue {
  #lines = [];
  #takers = [];
  #ended = false;

  push(line) {
    const taker = this.#takers.shift();
    if (taker) taker({ value: line, done: false });
    else this.#lines.push(line);
  }

  end() {
    this.#ended = true;
    for (const taker of this.#takers.splice(0)) taker({ value: undefined, done: true });
  }

  // What the session hands out: the iterator, without push() and end().
  iterator() {
    const next = () => {
      if (this.#lines.length > 0) return Promise.resolve({ value: this.#lines.shift(), done: false });
      if (this.#ended) return Promise.resolve({ value: undefined, done: true });
      return new Promise((resolve) => this.#takers.push(resolve));
    };
    return {
      next,
      [Symbol.asyncIterator]() {
        return this;
      },
    };
  }
}
