// Frame for frame against the desktop: the same seed and the same scripted
// input give, at chosen presents, a canvas equal to the SDL kit's back buffer
// wherever no text is drawn; and the pacing holds 60 frames a second on
// faster displays.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {canvasPixels, compareScreens, countdownRates, desktopFrames, keys, launchBrowser, openGame, sleep,
        startServer, waitForPresent} from './support.mjs';

const seed = 20261215;

// Input after each present: the title for ten frames, Enter, then the pointer
// sweeps the meadow, strikes three times, and leaves the screen on the left
// and on the bottom right; then Escape.
function buildScript() {
  const script = [];
  for (let frame = 0; frame < 10; ++frame) script.push({keys: [], x: 400, y: 300, buttons: 0});
  script.push({keys: [keys.enter], x: 400, y: 300, buttons: 0});
  for (let frame = 11; frame < 200; ++frame) {
    let x = 120 + (frame * 7) % 560;
    let y = 140 + (frame * 5) % 400;
    if (frame >= 70 && frame < 80) [x, y] = [-30, 200];   // partly off the left edge
    if (frame >= 80 && frame < 90) [x, y] = [-200, 200];  // wholly off
    if (frame >= 90 && frame < 100) [x, y] = [780, 590];  // partly off the bottom right
    const pressed = (frame >= 40 && frame < 43) || (frame >= 120 && frame < 140) || frame === 160;
    script.push({keys: [], x, y, buttons: pressed ? 1 : 0});
  }
  script.push({keys: [keys.escape], x: 0, y: 0, buttons: 0});
  return script;
}

// Where the game draws text on the play screen: the time at (180, 0) and the
// score at (550, 0), 50 pixels high. Faces differ between the kits.
const playTextBands = [[176, 0, 800, 64]];

const compared = [
  {frame: 1, what: 'loading picture', skip: []},
  {frame: 5, what: 'title', skip: []},
  {frame: 12, what: 'first play frame', skip: playTextBands},
  {frame: 41, what: 'a strike, hammer striking', skip: playTextBands},
  {frame: 60, what: 'creatures on the meadow', skip: playTextBands},
  {frame: 75, what: 'hammer cut by the left edge', skip: playTextBands},
  {frame: 85, what: 'hammer wholly outside', skip: playTextBands},
  {frame: 95, what: 'hammer cut by the bottom right corner', skip: playTextBands},
  {frame: 130, what: 'button held: hammer raised again', skip: playTextBands},
  {frame: 199, what: 'late play frame', skip: playTextBands},
];

describe('the canvas against the SDL kit, frame for frame', () => {
  let server;
  let browser;
  let web;
  let desktop;

  before(async () => {
    const script = buildScript();
    const frames = compared.map((c) => c.frame);
    desktop = desktopFrames(seed, script, frames);
    server = await startServer();
    browser = await launchBrowser();
    const {page, problems} = await openGame(browser, server, {seed, script, captureFrames: frames});
    await waitForPresent(page, Math.max(...frames), 60000);
    web = {};
    for (const frame of frames) web[frame] = await canvasPixels(page, frame);
    assert.deepEqual(problems, {console: [], pageErrors: []});
  });

  after(async () => {
    await browser?.close();
    await server?.close();
  });

  for (const {frame, what, skip} of compared) {
    test(`present ${frame}: ${what}`, () => {
      assert.ok(web[frame], `present ${frame} was not captured`);
      const result = compareScreens(web[frame], desktop[frame], {skip});
      assert.equal(result.differing, 0,
                   `${result.differing} pixels differ (largest difference ${result.largest}); first ` +
                   JSON.stringify(result.first));
    });
  }

  test('text is drawn with monochrome glyphs in its colour, inside its band', () => {
    // Where the canvas differs from the desktop's back buffer in the band of
    // the time (yellow) and the score (red), one side shows a glyph pixel of
    // exactly the text's colour: no anti-aliased edges.
    const textColors = new Set([0xFFFF00, 0xFF0000]);
    let glyphPixels = 0;
    let glyphRows = [600, 0];
    for (let y = 0; y < 600; ++y) {
      for (let x = 0; x < 800; ++x) {
        const shown = web[12][y * 800 + x];
        const expected = desktop[12][y * 800 + x];
        if (shown === 0xFFFF00 && x >= 176 && x < 400 && y < 64) {
          ++glyphPixels;
          glyphRows = [Math.min(glyphRows[0], y), Math.max(glyphRows[1], y)];
        }
        if (shown === expected) continue;
        assert.ok(x >= 176 && y < 64, `outside the text band at (${x}, ${y})`);
        assert.ok(textColors.has(shown) || textColors.has(expected),
                  `(${x}, ${y}) is ${shown.toString(16)}, the desktop's ${expected.toString(16)}`);
      }
    }
    assert.ok(glyphPixels > 300, `only ${glyphPixels} pixels of the time were drawn`);
    // Digits of a 50-pixel line are some 30 to 45 pixels tall.
    assert.ok(glyphRows[1] - glyphRows[0] >= 28 && glyphRows[1] - glyphRows[0] <= 50, JSON.stringify(glyphRows));
  });

  test('the frames compared are not all alike', () => {
    // Guards the comparison itself: a blank canvas on both sides would pass.
    assert.notDeepEqual(desktop[1], desktop[5]);
    assert.notDeepEqual(desktop[12], desktop[60]);
    assert.notDeepEqual(desktop[75], desktop[85]);
    assert.ok(desktop[5].some((pixel) => pixel !== 0));
  });
});

// A display faster than 60 Hz: animation frames come 120 or 144 times a
// second, and the game still counts down 60 frames a second.
describe('pacing on fast displays', () => {
  let server;
  let browser;

  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.close();
  });

  for (const rate of [144, 120]) {
    test(`${rate} Hz: the time counter goes down 60 times a second`, async () => {
      const fastDisplay = (rate) => {
        // Frames at the next point of a grid of 1/rate seconds, each stamped
        // with the last grid point passed, as a display's blanks would be.
        const start = performance.now();
        const period = 1000 / rate;
        const lastBlank = () => start + Math.floor((performance.now() - start) / period) * period;
        window.requestAnimationFrame = (callback) => {
          const wait = lastBlank() + period - performance.now();
          return setTimeout(() => callback(lastBlank()), Math.max(0, wait));
        };
      };
      const {page, problems} = await openGame(browser, server, {seed, beforeScripts: {content: `(${fastDisplay})(${rate})`}});
      await waitForPresent(page, 3);
      await page.keyboard.press('Enter', {delay: 100});  // held across frames: the game reads held keys
      await page.waitForFunction(() => window.zubbobashRecords.texts.some((t) => t.x === 180 && t.y === 0));
      await sleep(500);
      const rates = await countdownRates(page);
      assert.ok(Math.abs(rates.at(-1) - 60) <= 3, `the counter went down ${rates.join(', ')} a second`);
      await page.close();
      assert.deepEqual(problems, {console: [], pageErrors: []});
    });
  }
});
