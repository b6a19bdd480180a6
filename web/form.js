// Optional help for the analysis form; the form works the same without it.
// - A switched-off group, list or period greys out (disables) the controls it governs. Disabled
//   controls are not posted, which matches the analysis program: it reads none of them then.
// - A number field holding anything but digits is marked, but the post is never blocked: the
//   analysis program refuses it with its own message.
'use strict';

(function () {
  const form = document.getElementById('analysis_form');
  if (!form) return;

  // A fieldset whose first legend holds a checkbox is switched by it: the browser disables
  // every control of a disabled fieldset except those in that legend.
  function update_switched_fieldsets() {
    for (const fieldset of form.querySelectorAll('fieldset')) {
      const legend = fieldset.querySelector(':scope > legend');
      const toggle = legend && legend.querySelector('input[type=checkbox]');
      if (toggle) fieldset.disabled = !toggle.checked;
    }
  }

  // Each period's number applies only while its checkbox is on.
  function update_periods() {
    for (const row of form.querySelectorAll('.period')) {
      const toggle = row.querySelector('input[type=checkbox]');
      const number = row.querySelector('input.number');
      number.disabled = !toggle.checked;
    }
  }

  // Of a list's two numbers, only the one of the chosen type applies.
  function update_list_types() {
    for (const row of form.querySelectorAll('.list_type')) {
      const radio = row.querySelector('input[type=radio]');
      const number = row.querySelector('input.number');
      number.disabled = !radio.checked;
    }
  }

  // The mark of a bad number: a red frame and, at the end of its row, a short note that a
  // screen reader also reads with the field. A switched-off number is not posted, so it is
  // not marked either.
  function check_number(input) {
    const bad = !input.matches(':disabled') && input.value !== '' && !/^[0-9]+$/.test(input.value);
    input.setAttribute('aria-invalid', bad ? 'true' : 'false');
    input.classList.toggle('invalid', bad);
    const note_id = input.id + '_note';
    let note = document.getElementById(note_id);
    if (bad && !note) {
      note = document.createElement('span');
      note.id = note_id;
      note.className = 'number_note';
      note.textContent = 'digits 0 to 9 only';
      input.parentElement.appendChild(note);
      input.setAttribute('aria-describedby', note_id + ' ' + (input.getAttribute('aria-describedby') || ''));
    } else if (!bad && note) {
      note.remove();
      input.setAttribute('aria-describedby',
        (input.getAttribute('aria-describedby') || '').replace(note_id + ' ', ''));
    }
  }

  function update_all() {
    update_switched_fieldsets();
    update_periods();
    update_list_types();
    for (const input of form.querySelectorAll('input.number')) check_number(input);
  }

  form.addEventListener('change', update_all);
  form.addEventListener('input', function (event) {
    if (event.target.matches('input.number')) check_number(event.target);
  });
  // The reset event fires before the fields take their default values back.
  form.addEventListener('reset', function () { setTimeout(update_all, 0); });
  // Coming back to the page restores the fields the user had set.
  window.addEventListener('pageshow', update_all);
  update_all();
})();
