// A failed request's error: its kind, which the viewer decides by (a missing copy gives
// way to the picture itself, a server's failure is tried again as it is), comes from
// the status, and its message says the status to the visitor.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { KIND, ViewerError } from '../../src/errors.js';
import { fetchFrame, retryable } from '../../src/fetch.js';

test('a failed request: the kind by its status or its failure, every one tried again', async (t) => {
  const realFetch = globalThis.fetch;
  t.after(() => {
    globalThis.fetch = realFetch;
  });
  const cases = [
    [404, KIND.HTTP_CLIENT, /\(HTTP 404\)/],
    [403, KIND.HTTP_CLIENT, /\(HTTP 403\)/],
    [500, KIND.HTTP_SERVER, /\(HTTP 500\)/],
    [503, KIND.HTTP_SERVER, /\(HTTP 503\)/],
    [null, KIND.NETWORK, /^could not be loaded$/], // fetch() itself fails
  ];
  for (const [status, kind, message] of cases) {
    globalThis.fetch = async () => {
      if (status === null) throw new TypeError('Failed to fetch');
      return { ok: false, status, url: 'http://example.test/a.class', headers: new Headers(), body: null };
    };
    const error = await fetchFrame('http://example.test/a.class', null, () => null, false).then(() => null, (e) => e);
    assert.ok(error instanceof ViewerError, `${status}: ${error}`);
    assert.equal(error.kind, kind, `${status}`);
    assert.match(error.message, message);
    assert.ok(retryable(error), `${status} is tried again`);
  }
  assert.ok(!retryable(new ViewerError(KIND.LOCKED, 'locked')));
  assert.ok(!retryable(new Error('could not be loaded (HTTP 503)')), 'only a viewer error, by its kind');
});
