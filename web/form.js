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

  function check_number(input) {
    const bad = input.value !== '' && !/^[0-9]+$/.test(input.value);
    input.setAttribute('aria-invalid', bad ? 'true' : 'false');
    input.classList.toggle('invalid', bad);
    input.title = bad ? 'Digits 0 to 9 only' : '';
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
